/*
 * Puts a file's bytes on the disk through a Win32 handle, reporting a failure as the system's
 * message text. The handle is opened without sharing, so nobody else can open the file while it is
 * written.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "durable_file.hpp"

namespace serial {

std::string WriteDurably(const std::filesystem::path& file, std::string_view text) {
  const HANDLE h = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::system_category().message(static_cast<int>(::GetLastError()));
  const auto failed = [h] {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return std::system_category().message(static_cast<int>(error));
  };
  for (size_t done = 0; done < text.size();) {
    DWORD wrote = 0;
    // WriteFile counts in a DWORD, so the text goes in pieces of at most 1 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!::WriteFile(h, text.data() + done, chunk, &wrote, nullptr)) return failed();
    // A success that wrote nothing would repeat this loop forever, so it becomes an error.
    if (wrote == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return failed();
    }
    done += wrote;
  }
  if (!::FlushFileBuffers(h)) return failed();
  ::CloseHandle(h);
  return {};
}

void SyncFolderOf(const std::filesystem::path&) {}

}  // namespace serial
