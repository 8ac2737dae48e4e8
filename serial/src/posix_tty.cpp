/*
 * Opens a Linux serial device by port number, sets it to the wanted line settings and turns its
 * state into event bits. Open takes the lock, keeps the old termios, sets raw mode, reads back
 * what the driver accepted and only then hands the descriptor to a line object. That object owns
 * the descriptor and puts the old termios back when it is destroyed. Modem and error events come
 * from comparing two samples, so they exist only as often as SampleEvents is called.
 */
#include "serial/posix_tty.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "serial/errors.hpp"

namespace serial {
namespace {

constexpr unsigned kPtySlaveMajorFirst = 136;  // Unix98 pty slaves use majors 136 to 143
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr int kRxBufferBytes = 4096;  // the line discipline's read buffer

// On false, speed keeps the caller's value, so the result must be checked before speed is used.
bool SpeedOf(TBaudRate rate, speed_t& speed) {
  switch (rate) {
    case TBaudRate::br110:
      speed = B110;
      return true;
    case TBaudRate::br300:
      speed = B300;
      return true;
    case TBaudRate::br600:
      speed = B600;
      return true;
    case TBaudRate::br1200:
      speed = B1200;
      return true;
    case TBaudRate::br2400:
      speed = B2400;
      return true;
    case TBaudRate::br4800:
      speed = B4800;
      return true;
    case TBaudRate::br9600:
      speed = B9600;
      return true;
    case TBaudRate::br19200:
      speed = B19200;
      return true;
    case TBaudRate::br38400:
      speed = B38400;
      return true;
    case TBaudRate::br57600:
      speed = B57600;
      return true;
    case TBaudRate::br115200:
      speed = B115200;
      return true;
    default:
      return false;  // 14400, 56000, 128000, 256000 have no termios speed
  }
}

// Decided from the open descriptor's device number rather than the path, so a symbolic link to a
// pty is recognised too.
bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

class PosixTtyLine : public Line {
 public:
  // Finds out which ioctls the driver answers and takes the first readings as the baseline. Errors
  // counted before the port was opened are therefore not reported as new.
  PosixTtyLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {
    serial_icounter_struct c{};
    counters_ = ::ioctl(fd_, TIOCGICOUNT, &c) == 0;
    if (counters_) lastErrors_ = c.frame + c.overrun + c.buf_overrun;
    int m = 0;
    modem_ = ::ioctl(fd_, TIOCMGET, &m) == 0;
    lastModem_ = m;
  }
  // Unsent output is dropped first so that closing does not wait for it to drain. The saved
  // settings must go back while the descriptor is still open; the close then gives up the flock
  // too.
  ~PosixTtyLine() override {
    ::tcflush(fd_, TCOFLUSH);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }
  int fd() const override { return fd_; }
  bool NeedsPeriodicSampling() const override { return counters_ || modem_; }
  void DiscardOutput() override { ::tcflush(fd_, TCOFLUSH); }

  // Each reading replaces the last one, so a change is reported once. A modem line that changes
  // and returns between two samples goes unseen, while the error counters still show what happened
  // in between. A failed ioctl leaves the old reading in place.
  uint32_t SampleEvents() override {
    uint32_t bits = 0;
    if (counters_) {
      serial_icounter_struct c{};
      if (::ioctl(fd_, TIOCGICOUNT, &c) == 0) {
        const int errors = c.frame + c.overrun + c.buf_overrun;
        if (errors != lastErrors_) bits |= events::kLineError;
        lastErrors_ = errors;
      }
    }
    if (modem_) {
      int m = 0;
      if (::ioctl(fd_, TIOCMGET, &m) == 0) {
        // XOR leaves just the bits that differ: with CTS set before, and CTS and DSR set now, only
        // DSR remains and only kDsr is reported.
        const int changed = m ^ lastModem_;
        if (changed & TIOCM_CTS) bits |= events::kCts;
        if (changed & TIOCM_DSR) bits |= events::kDsr;
        if (changed & TIOCM_CD) bits |= events::kCarrier;
        // Ring is reported when the signal comes on, not when it goes off; the other lines report
        // both.
        if ((changed & TIOCM_RI) && (m & TIOCM_RI)) bits |= events::kRing;
        lastModem_ = m;
      }
    }
    int waiting = 0;
    // Integers stand for 80 percent: 3277 waiting bytes give 32770, which passes 32768, and 3276
    // do not. This is a level, not a change, so the bit comes with every sample until the buffer
    // is read.
    if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting * 10 >= kRxBufferBytes * 8) {
      bits |= events::kRx80Full;
    }
    return bits;
  }

 private:
  int fd_;
  termios saved_;
  bool counters_ = false;
  bool modem_ = false;
  int lastErrors_ = 0;
  int lastModem_ = 0;
};

}  // namespace

PosixTtyBackend::PosixTtyBackend(std::function<std::string(int)> pathOfPort)
    : pathOfPort_(std::move(pathOfPort)) {}

std::unique_ptr<Line> PosixTtyBackend::Open(int portNo, const LineSettings& s) {
  // A number of zero or less does not reach the path function; an empty path from it means there
  // is no such port.
  const std::string path = portNo > 0 ? pathOfPort_(portNo) : std::string();
  if (path.empty()) throw CommError(CommErrorCode::CannotOpen);
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the tty from becoming
  // the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw CommError(CommErrorFromErrno(CommStage::Open, errno));
  // Does not return. Callers work out the code from errno in the argument, before close can change
  // errno.
  const auto fail = [fd](CommErrorCode code) {
    ::close(fd);
    throw CommError(code);
  };
  // flock stops a second radioset even for root, whom TIOCEXCL does not stop.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(CommErrorCode::CannotOpen);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) fail(CommErrorFromErrno(CommStage::ReadSettings, errno));
  ::ioctl(fd, TIOCEXCL);

  speed_t speed = B9600;
  tcflag_t size = CS8;
  switch (s.byteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      fail(CommErrorCode::SetParams);  // 9 data bits cannot be set on a Linux tty
  }
  if (!SpeedOf(s.baud, speed) || s.stopBits == TStopBits::sbOne_5_StopBits ||
      s.parity == TParity::ptMarkParity || s.parity == TParity::ptSpaceParity) {
    fail(CommErrorCode::SetParams);
  }
  // Starting from the saved settings keeps the fields that are not set below as the device had
  // them.
  termios t = saved;
  ::cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // CLOCAL ignores the carrier line, so a cable without it still works; CREAD turns the receiver
  // on.
  t.c_cflag |= size | CLOCAL | CREAD;
  if (s.parity != TParity::ptNoParity) t.c_cflag |= PARENB;
  if (s.parity == TParity::ptOddParity) t.c_cflag |= PARODD;
  if (s.stopBits == TStopBits::sbTwoStopBit) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  // glibc re-reads the termios after setting it and reports EINVAL when a field did not take,
  // which a pty does for data bits and parity; what took is verified below instead.
  ::tcsetattr(fd, TCSANOW, &t);
  termios now{};
  if (::tcgetattr(fd, &now) != 0) fail(CommErrorFromErrno(CommStage::ReadSettings, errno));
  const tcflag_t keptByPty = CSTOPB;
  // A pty may keep 8 data bits and no parity whatever is asked, so 7 bits with even parity would
  // fail the comparison there. Only the stop bits are compared for it.
  const tcflag_t checked =
      IsPseudoTerminal(fd) ? keptByPty : (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  if (::cfgetospeed(&now) != speed || ::cfgetispeed(&now) != speed ||
      (now.c_cflag & checked) != (t.c_cflag & checked)) {
    ::tcsetattr(fd, TCSANOW, &saved);
    fail(CommErrorCode::SetParams);
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);  // a pty has no modem lines; that is fine
  ::tcflush(fd, TCIFLUSH);
  return std::make_unique<PosixTtyLine>(fd, saved);
}

}  // namespace serial
