#pragma once
// What the command line asks of the system, one implementation per platform (platform_posix.cpp,
// platform_windows.cpp): the clock's parts, why a file cannot be read, the report file, and the
// program's environment (SystemEnvironment, declared in cli.hpp, through ProgramEnvironment,
// which environment.cpp makes the same on both).
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli.hpp"

namespace cli::platform {

// The local time of day with milliseconds: "14:03:07.125".
std::string LocalTimeOfDay();
// The UTC calendar parts of a time.
std::tm Utc(std::time_t when);
// The system's reason why a file that was not read whole cannot be read.
std::string WhyUnreadable(const std::string& file);

// A file opened once for appending; each Append writes its text whole and returns once it is on
// the disk, or (a short or failed write: a full disk, a quota, a size limit) puts the file back
// to its length before the text, so the file never holds part of one. Both return "" or the
// system's reason.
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
  std::string path_;
};

// The user's data folder of the program: $XDG_DATA_HOME/radioset (~/.local/share/radioset) on
// Linux, %LOCALAPPDATA%\radioset on Windows; and the machine's name.
std::string DataFolder();
std::string HostName();

// The program's environment once the platform has said what its standard error is: the real
// port list, standard output and error, and backends that open a port by its name.
Environment ProgramEnvironment(serial::CancelHandle cancel, bool errIsTerminal,
                               int terminalColumns);

}  // namespace cli::platform
