#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "sim/server.hpp"

namespace sim {
namespace {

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
    ::unlink(linkPath_.c_str());
    if (::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
      throw std::runtime_error("cannot create the link " + linkPath_);
    }
  }
}

PtyHost::~PtyHost() {
  if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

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
