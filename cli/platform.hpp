#pragma once
// What the command line asks of the system, one implementation per platform (platform_posix.cpp,
// platform_windows.cpp): the clock's parts, why a file cannot be read, the report file, and the
// program's environment (SystemEnvironment, declared in cli.hpp).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace cli::platform {

// The local time of day with milliseconds: "14:03:07.125".
std::string LocalTimeOfDay();
// The UTC calendar parts of a time.
std::tm Utc(std::time_t when);
// The system's reason why a file that was not read whole cannot be read.
std::string WhyUnreadable(const std::string& file);

// A file opened once for appending; each Append writes its text whole and returns once it is on
// the disk. Both return "" or the system's reason.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  std::string Open(const std::string& path);
  std::string Append(std::string_view text);

 private:
  intptr_t handle_ = -1;
};

}  // namespace cli::platform
