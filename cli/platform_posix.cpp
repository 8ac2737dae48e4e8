#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.hpp"
#include "platform.hpp"

namespace cli {
namespace platform {

std::string LocalTimeOfDay() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tm local{};
  ::localtime_r(&tv.tv_sec, &local);
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(tv.tv_usec / 1000));
  return b;
}

std::tm Utc(std::time_t when) {
  tm utc{};
  ::gmtime_r(&when, &utc);
  return utc;
}

std::string DataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/radioset";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/radioset";
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string WhyUnreadable(const std::string& file) {
  // Never waits: a FIFO that turned up meanwhile is not opened for good.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string why = fd < 0 ? std::strerror(errno) : "not a file";
  if (fd >= 0) ::close(fd);
  return why;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::string AppendFile::Open(const std::string& path) {
  // O_NONBLOCK: a FIFO without a reader is refused at once, never waited on. Once open, writes
  // block: a reader that falls behind makes the writer wait, not fail.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return std::strerror(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  return {};
}

std::string AppendFile::Append(std::string_view text) {
  const int fd = static_cast<int>(handle_);
  // Where the line starts (-1 on a pipe, which cannot be cut back).
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const auto fail = [&](int err) {
    if (before >= 0 && ::ftruncate(fd, before) != 0) {
    }  // a line cut short stays: nothing is written after it
    return std::string(std::strerror(err));
  };
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  // A pipe or a terminal has nothing to flush.
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
  return {};
}

}  // namespace platform

Environment SystemEnvironment(serial::CancelHandle cancel) {
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  winsize size{};
  const int columns = terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return platform::ProgramEnvironment(cancel, terminal, columns);
}

}  // namespace cli
