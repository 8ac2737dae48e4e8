#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sim/pty_host.hpp"
#include "sim/server.hpp"

namespace sim {
namespace {

namespace fs = std::filesystem;

// speed_t values are symbolic constants that need not equal the rate, hence the table; a rate not
// listed gives 0.
int BaudOf(speed_t s) {
  switch (s) {
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return 0;
  }
}

std::string ReadLink(const std::string& path) {
  char target[4096];
  // readlink adds no terminating zero, so the string is cut by the returned count; a failure gives
  // an empty string.
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// lstat looks at the link itself, so a link whose pseudo-terminal is long gone still counts.
bool IsPtyLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
         ReadLink(path).rfind("/dev/pts/", 0) == 0;
}

// A process that has the pseudo-terminal open (a simulated radio holds its own slave end, and so
// does a program talking to it): 0 when none does, so the link to it is stale. Processes of
// other users, whose descriptors cannot be read, are passed over.
int HolderOf(const std::string& device) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return 0;  // gone: nobody holds it
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == target) return std::stoi(name);
    }
  }
  return 0;
}

}  // namespace

PtyHost::PtyHost(std::string linkPath) : linkPath_(std::move(linkPath)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = ::ptsname(master_);
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  // Raw from the start: a cooked slave would echo the radio's answers back to it.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  ::tcsetattr(slave_, TCSANOW, &t);
  if (!linkPath_.empty()) {
    // Only a link into /dev/pts (one an earlier run left behind) is replaced: any other file at
    // the path is somebody's, and stays.
    std::string why;
    if (::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
      if (errno != EEXIST) {
        why = std::strerror(errno);
      } else if (!IsPtyLink(linkPath_)) {
        why = "it exists and is not a link to a pseudo-terminal";
      } else if (const int holder = HolderOf(ReadLink(linkPath_))) {
        // A live radio's link (or a pseudo-terminal someone uses): only a stale one is taken.
        why = "it is the link of a pseudo-terminal that process " + std::to_string(holder) +
              " still has open (a simulated radio that is running?)";
      } else if (::unlink(linkPath_.c_str()) != 0 ||
                 ::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
        why = std::strerror(errno);
      }
    }
    if (!why.empty()) {
      ::close(slave_);
      ::close(master_);
      throw LinkRefused("cannot make " + linkPath_ + " a link to the radio: " + why);
    }
  }
}

PtyHost::~PtyHost() {
  // The link goes only while it is still the one made here.
  if (!linkPath_.empty() && ReadLink(linkPath_) == slavePath_) ::unlink(linkPath_.c_str());
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

// On Linux, asking the master returns the slave's settings, which is what the other program chose.
// Data bits and parity are not read and keep the defaults of LineConfig.
std::optional<LineConfig> PtyHost::ProgramLine() const {
  termios t{};
  if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return std::nullopt;
  LineConfig line;
  line.baud = BaudOf(::cfgetospeed(&t));
  line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

void PtyHost::PullPlug() {
  if (slave_ >= 0) ::close(slave_), slave_ = -1;
  if (master_ >= 0) ::close(master_), master_ = -1;
}

}  // namespace sim
