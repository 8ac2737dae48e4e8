/*
 * Answers on Windows what the command line asks of the system: the clock, the machine's name, the
 * data folder, why a file will not open, the report file and the console behind standard error.
 * Text is UTF-8 in std::string and UTF-16 in the wide calls, and std::filesystem::path converts
 * between the two. AppendFile needs a successful Open before Append, which uses both the handle
 * and the path that Open stored. System failures come back as text or as a fallback value.
 */
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "cli.hpp"
#include "platform.hpp"
#include "serial/windows_errors.hpp"

namespace cli {
namespace platform {
namespace {

// The char8_t string makes path decode the bytes as UTF-8; a plain char string would be taken in
// the process's own code page.
std::filesystem::path Wide(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace

std::string DataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  // The call returns 0 for an unset variable and the size needed for one that does not fit, so
  // only 1 to MAX_PATH - 1 means a whole value; otherwise the current folder is the base.
  const std::filesystem::path base =
      n > 0 && n < MAX_PATH ? std::filesystem::path(buffer) : std::filesystem::path(L".");
  const std::u8string folder = (base / L"radioset").u8string();
  return std::string(folder.begin(), folder.end());
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return "localhost";
  // On success size has become the length without the closing null.
  const std::u8string utf8 = std::filesystem::path(std::wstring(name, size)).u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string LocalTimeOfDay() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  char b[32];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return b;
}

std::tm Utc(std::time_t when) {
  std::tm utc{};
  ::gmtime_s(&utc, &when);
  return utc;
}

std::string WhyUnreadable(const std::string& file) {
  const HANDLE h = ::CreateFileW(Wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return serial::WindowsErrorText(::GetLastError());
  ::CloseHandle(h);
  return "not a file";
}

AppendFile::~AppendFile() {
  // handle_ stays -1 until Open succeeds, so a failed Open leaves nothing to close.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string AppendFile::Open(const std::string& path) {
  // FILE_APPEND_DATA alone: every write goes to the end, as O_APPEND does.
  const HANDLE h =
      ::CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return serial::WindowsErrorText(::GetLastError());
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  return {};
}

std::string AppendFile::Append(std::string_view text) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER before{};
  // Taken before the write, as fail cuts back to this length; without it nothing is cut.
  const bool sized = ::GetFileSizeEx(h, &before) != 0;
  // The append handle may not shorten the file: a second one puts it back to its length.
  const auto fail = [&](std::string why) {
    const HANDLE cut = sized ? ::CreateFileW(Wide(path_).c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE;
    if (cut != INVALID_HANDLE_VALUE) {
      if (::SetFilePointerEx(cut, before, nullptr, FILE_BEGIN)) ::SetEndOfFile(cut);
      ::CloseHandle(cut);
    }
    return why;
  };
  DWORD written = 0;
  // The error text is made before fail runs, whose own calls could overwrite the last error.
  if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return fail(serial::WindowsErrorText(::GetLastError()));
  if (written != text.size()) return fail("the disk took only part of the line");
  if (!::FlushFileBuffers(h) && ::GetLastError() != ERROR_INVALID_HANDLE)
    return fail(serial::WindowsErrorText(::GetLastError()));
  return {};
}

}  // namespace platform

Environment SystemEnvironment(serial::CancelHandle cancel) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Live lines redraw with escape sequences, which a console takes once asked to.
  const bool terminal = ::GetConsoleMode(err, &mode) != 0 &&
                        ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Both window edges are inclusive: Left 0 and Right 119 make 120 columns.
  const int columns = terminal && ::GetConsoleScreenBufferInfo(err, &info)
                          ? info.srWindow.Right - info.srWindow.Left + 1
                          : 0;
  return platform::ProgramEnvironment(cancel, terminal, columns);
}

}  // namespace cli
