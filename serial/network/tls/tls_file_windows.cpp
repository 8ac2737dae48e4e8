// The TLS files on Windows: opened for reading with the name as UTF-16, taken only when the
// system says a disk file (not a pipe or a device) of at most the size allowed.
#include <windows.h>

#include <system_error>

#include "serial/windows_errors.hpp"
#include "tls_file.hpp"

namespace serial::tls {

TlsFile ReadTlsFile(const std::string& path, Phrase what, size_t most) {
  TlsFile file;
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                      static_cast<int>(wide.size()));
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    file.problem = TlsFileUnreadable(what, path, WindowsErrorText(GetLastError()));
    return file;
  }
  LARGE_INTEGER size{};
  const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size);
  file.problem =
      TlsFileRefusal(what, path, regular, static_cast<unsigned long long>(size.QuadPart), most);
  if (file.problem.empty()) {
    file.bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    size_t done = 0;
    while (done < file.bytes.size() &&
           ReadFile(h, file.bytes.data() + done, static_cast<DWORD>(file.bytes.size() - done), &got,
                    nullptr) &&
           got > 0)
      done += got;
    file.bytes.resize(done);
  }
  CloseHandle(h);
  return file;
}

}  // namespace serial::tls
