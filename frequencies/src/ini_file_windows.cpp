// The INI store's file system on Windows: file names are UTF-8 inside and wide at the system; a
// device (COM1, NUL, \\.\…) is never opened; a save writes a new file in the same folder and puts
// it in place with ReplaceFileW (MoveFileExW when there was none).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "file_system.hpp"
#include "frequencies/ini_file.hpp"

namespace frequencies {
namespace {

std::filesystem::path Wide(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

using protocol::Said;

Said Reason(DWORD error) {
  return Said::Fact(std::system_category().message(static_cast<int>(error)));
}

FileReplacer& Replacer() {
  static FileReplacer replacer;
  return replacer;
}

DWORD Replace(const std::filesystem::path& target, const std::filesystem::path& replacement,
              const std::filesystem::path& backup) {
  if (Replacer()) return Replacer()(target, replacement, backup);
  return ::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             ? 0
             : ::GetLastError();
}

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

bool Exists(const std::filesystem::path& p) {
  return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

[[noreturn]] void WriteFailure(const std::string& fileName, Said reason) {
  throw IniWriteError(fileName, std::move(reason));
}

// A name that Windows takes for a device wherever it stands: \\.\… or CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 with any extension.
bool NamesADevice(const std::filesystem::path& path) {
  const std::wstring whole = path.wstring();
  if (whole.rfind(L"\\\\.\\", 0) == 0) return true;
  std::string stem = path.stem().string();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* name : {"CON", "PRN", "AUX", "NUL"})
    if (stem == name) return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool WriteAll(HANDLE file, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
    if (!::WriteFile(file, content.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

IniLoad ReadWhole(const std::string& fileName, std::uintmax_t limit, std::string& data) {
  const std::filesystem::path path = Wide(fileName);
  if (NamesADevice(path)) return IniLoad::NotRegular;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? IniLoad::Missing
                                                                          : IniLoad::Unreadable;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return IniLoad::Unreadable;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IniLoad::Unreadable;
  IniLoad result = IniLoad::Read;
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    result = IniLoad::NotRegular;
  } else if (!::GetFileSizeEx(file, &size)) {
    result = IniLoad::Unreadable;
  } else if (static_cast<std::uintmax_t>(size.QuadPart) > limit) {
    result = IniLoad::TooLarge;
  } else {
    data.resize(static_cast<size_t>(size.QuadPart) + 1);  // one more byte shows a file that grew
    size_t got = 0;
    for (;;) {
      if (got == data.size()) {
        if (data.size() > limit) {
          result = IniLoad::TooLarge;
          break;
        }
        data.resize(std::min<std::uintmax_t>(data.size() * 2, limit + 1));
      }
      DWORD n = 0;
      if (!::ReadFile(file, data.data() + got, static_cast<DWORD>(data.size() - got), &n,
                      nullptr)) {
        result = IniLoad::Unreadable;
        break;
      }
      if (n == 0) break;
      got += n;
    }
    data.resize(result == IniLoad::Read ? got : 0);
  }
  ::CloseHandle(file);
  return result;
}

IniFile::SaveTarget IniFile::Target() const {
  SaveTarget t;
  t.path = fileName_;
  const std::filesystem::path path = Wide(fileName_);
  if (NamesADevice(path)) {
    t.refusal = Said(Phrase::NotRegularFile);
    return t;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  t.exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!t.exists) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) t.refusal = Reason(error);
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    t.refusal = Said(Phrase::NotRegularFile);
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    t.refusal = Said(Phrase::ReadOnlyFile);
  } else if (load_ != IniLoad::Read) {
    t.refusal = Said(Phrase::NotReadWhole);
  }
  return t;
}

Said IniFile::SaveRefusal() const {
  const SaveTarget t = Target();
  if (!t.refusal.empty()) return t.refusal;
  std::filesystem::path dir = Wide(t.path).parent_path();
  if (dir.empty()) dir = ".";
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Reason(::GetLastError());
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? Said() : Said(Phrase::NotAFolder);
}

void IniFile::UpdateFile() {
  const SaveTarget t = Target();
  if (!t.refusal.empty()) WriteFailure(fileName_, t.refusal);
  const std::filesystem::path target = Wide(t.path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  wchar_t temporary[MAX_PATH + 1];
  if (::GetTempFileNameW(dir.c_str(), L"ini", 0, temporary) == 0)
    WriteFailure(fileName_, Reason(::GetLastError()));
  const HANDLE file = ::CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE && WriteAll(file, Content()) && ::FlushFileBuffers(file);
  DWORD error = ok ? 0 : ::GetLastError();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(temporary);
    WriteFailure(fileName_, Reason(error));
  }
  if (!t.exists) {
    if (!::MoveFileExW(temporary, target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = ::GetLastError();
      ::DeleteFileW(temporary);
      WriteFailure(fileName_, Reason(error));
    }
    return;
  }
  // The old file is kept as a backup until the new one stands in its place: without one, a
  // replace that fails half-way (ERROR_UNABLE_TO_MOVE_REPLACEMENT) leaves no file at all.
  wchar_t backup[MAX_PATH + 1];
  if (::GetTempFileNameW(dir.c_str(), L"bak", 0, backup) == 0) {
    error = ::GetLastError();
    ::DeleteFileW(temporary);
    WriteFailure(fileName_, Reason(error));
  }
  ::DeleteFileW(backup);  // the name is ours; the replace makes the file
  error = Replace(target, temporary, backup);
  if (error == 0) {
    ::DeleteFileW(backup);
    return;
  }
  // Whatever the replace left, no content is lost: the old file goes back to its name where it
  // moved away, and the new content stays beside it, named in the reason.
  if (!Exists(target) && Exists(backup))
    ::MoveFileExW(backup, target.c_str(), MOVEFILE_WRITE_THROUGH);
  Said reason(Phrase::ContentKept, {Reason(error), Said::Fact(Utf8(temporary))});
  if (Exists(backup)) reason = Said(Phrase::EarlierKept, {reason, Said::Fact(Utf8(backup))});
  WriteFailure(fileName_, reason);
}

void SetFileReplacer(FileReplacer replacer) {
  Replacer() = std::move(replacer);
}

}  // namespace frequencies
