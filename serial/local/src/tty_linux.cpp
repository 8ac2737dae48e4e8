#include "tty_linux.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "holders_linux.hpp"
#include "line_linux.hpp"
#include "serial/errors.hpp"

namespace serial {
namespace {

constexpr unsigned kPtySlaveMajorFirst = 136;  // Unix98 pty slaves use majors 136 to 143
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr int kRxBufferBytes = 4096;  // the line discipline's read buffer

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

bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

class PosixTtyLine : public DescriptorLine {
 public:
  PosixTtyLine(int fd, const termios& saved, bool clearExclusive)
      : DescriptorLine(fd), saved_(saved), clearExclusive_(clearExclusive) {
    serial_icounter_struct c{};
    counters_ = ::ioctl(fd_, TIOCGICOUNT, &c) == 0;
    if (counters_) lastErrors_ = c.frame + c.overrun + c.buf_overrun;
    int m = 0;
    modem_ = ::ioctl(fd_, TIOCMGET, &m) == 0;
    lastModem_ = m;
  }
  ~PosixTtyLine() override {
    ::tcflush(fd_, TCOFLUSH);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    // The flag belongs to the tty, not to this descriptor: left set, it refuses every later open
    // by an ordinary user for as long as another process keeps the tty open.
    if (clearExclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  bool NeedsPeriodicSampling() const override { return counters_ || modem_; }
  void DiscardOutput() override { ::tcflush(fd_, TCOFLUSH); }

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
        const int changed = m ^ lastModem_;
        if (changed & TIOCM_CTS) bits |= events::kCts;
        if (changed & TIOCM_DSR) bits |= events::kDsr;
        if (changed & TIOCM_CD) bits |= events::kCarrier;
        if ((changed & TIOCM_RI) && (m & TIOCM_RI)) bits |= events::kRing;
        lastModem_ = m;
      }
    }
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting * 10 >= kRxBufferBytes * 8) {
      bits |= events::kRx80Full;
    }
    return bits;
  }

 private:
  termios saved_;
  bool clearExclusive_;
  bool counters_ = false;
  bool modem_ = false;
  int lastErrors_ = 0;
  int lastModem_ = 0;
};

std::string LockNameOf(const std::string& devicePath) {
  char real[PATH_MAX];
  std::string path = ::realpath(devicePath.c_str(), real) ? real : devicePath;
  // "/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts_3", as the lock-file convention has it.
  if (path.rfind("/dev/", 0) == 0) {
    path.erase(0, 5);
  } else if (const size_t slash = path.rfind('/'); slash != std::string::npos) {
    path.erase(0, slash + 1);
  }
  for (char& c : path) c = c == '/' ? '_' : c;
  return "LCK.." + path;
}

}  // namespace

int UucpLockHolder(const std::string& lockDir, const std::string& devicePath) {
  const std::string lock = lockDir + "/" + LockNameOf(devicePath);
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long pid = 0;
  if (n == 4 && !std::isdigit(static_cast<unsigned char>(text[3])) &&
      !std::isspace(static_cast<unsigned char>(text[3]))) {
    int32_t binary = 0;  // the old binary form: a native int
    std::memcpy(&binary, text, sizeof binary);
    pid = binary;
  } else if (n > 0) {
    pid = std::strtol(text, nullptr, 10);  // "      1234\n"
  }
  if (pid <= 0 || pid > INT32_MAX || pid == ::getpid()) return 0;
  const bool alive = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  return alive ? static_cast<int>(pid) : 0;  // a stale lock holds nothing
}

PosixTtyBackend::PosixTtyBackend(std::function<std::string(int)> pathOfPort, std::string lockDir)
    : pathOfPort_(std::move(pathOfPort)), lockDir_(std::move(lockDir)) {}

namespace {

// Raw mode at the settings, from the tty's own termios; nothing when the settings cannot be set
// on a Linux tty (9 data bits, 1.5 stop bits, mark or space parity, a rate it lacks).
std::optional<termios> RawTermios(const termios& saved, const LineSettings& s) {
  speed_t speed = B9600;
  if (!SpeedOf(s.baud, speed) || s.stopBits == TStopBits::sbOne_5_StopBits ||
      s.parity == TParity::ptMarkParity || s.parity == TParity::ptSpaceParity)
    return std::nullopt;
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (s.byteSize < 5 || s.byteSize > 8) return std::nullopt;
  termios t = saved;
  ::cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= kSizes[s.byteSize - 5] | CLOCAL | CREAD;
  if (s.parity != TParity::ptNoParity) t.c_cflag |= PARENB;
  if (s.parity == TParity::ptOddParity) t.c_cflag |= PARODD;
  if (s.stopBits == TStopBits::sbTwoStopBit) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return t;
}

// Sets the termios and reads it back: false when the rate or a checked flag did not take. glibc
// re-reads the termios after setting it and reports EINVAL when a field did not take, which a pty
// does for data bits and parity (it keeps only the rate and the stop bits), so the check here is
// what decides.
bool ApplyAndVerify(int fd, const termios& t) {
  ::tcsetattr(fd, TCSANOW, &t);
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return false;
  const tcflag_t checked =
      IsPseudoTerminal(fd) ? CSTOPB : (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  return ::cfgetospeed(&now) == ::cfgetospeed(&t) && ::cfgetispeed(&now) == ::cfgetispeed(&t) &&
         (now.c_cflag & checked) == (t.c_cflag & checked);
}

// Whether to look for other readers of the device now: at most once every few seconds per device
// in this process, so that a scan, which reopens the port at each step, keeps the line's pace
// (the walk through /proc costs milliseconds, and a late answer is lost to a slow reopen). A
// look that found a reader is not remembered.
struct ReaderLooks {
  std::mutex mutex;
  std::map<std::string, std::chrono::steady_clock::time_point> clean;  // path -> when
};
ReaderLooks& Looks() {
  static ReaderLooks looks;
  return looks;
}
bool ReaderLookDue(const std::string& path) {
  constexpr auto kLookEvery = std::chrono::seconds(5);
  ReaderLooks& l = Looks();
  const std::lock_guard lock(l.mutex);
  const auto it = l.clean.find(path);
  return it == l.clean.end() || std::chrono::steady_clock::now() - it->second >= kLookEvery;
}
void ReaderLookClean(const std::string& path) {
  ReaderLooks& l = Looks();
  const std::lock_guard lock(l.mutex);
  l.clean[path] = std::chrono::steady_clock::now();
}

}  // namespace

std::unique_ptr<Line> PosixTtyBackend::Open(int portNo, const LineSettings& s) {
  const std::string path = portNo > 0 ? pathOfPort_(portNo) : std::string();
  if (path.empty()) throw CommError(CommErrorCode::CannotOpen, 0, {}, Said(Phrase::NoDevice));
  if (const int holder = UucpLockHolder(lockDir_, path)) {
    throw CommError(CommErrorCode::CannotOpen, EBUSY, path,
                    Said(Phrase::LockedBy, {Said::Fact(std::to_string(holder)),
                                            Said::Fact(lockDir_ + "/" + LockNameOf(path))}),
                    holder);
  }
  // Another program with the device open would take the radio's answers (cat PORT > log): the
  // port is refused with its name, unless the operator insists. This process and a
  // pseudo-terminal's other end (a simulated radio) are no such reader.
  if (const char* insist = std::getenv(kOpenHeldPortsVariable);
      (insist == nullptr || std::string_view(insist) != "1") && ReaderLookDue(path)) {
    for (const PortDiagnosis::Holder& h : HoldersOf("/proc", path, false)) {
      if (h.pid == ::getpid()) continue;
      throw CommError(
          CommErrorCode::CannotOpen, EBUSY, path,
          Said(Phrase::HeldByReader, {Said::Fact(h.name), Said::Fact(std::to_string(h.pid)),
                                      Said::Fact(kOpenHeldPortsVariable)}),
          h.pid);
    }
    ReaderLookClean(path);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw CommError(CommErrorFromErrno(CommStage::Open, err), err, path);
  }
  bool exclusiveIsOurs = false;
  const auto fail = [&](CommErrorCode code, int err = 0) {
    if (exclusiveIsOurs) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    throw CommError(code, err, path);
  };
  // flock stops a second radioset even for root, whom TIOCEXCL does not stop.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail(CommErrorCode::CannotOpen, EBUSY);
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) fail(CommErrorFromErrno(CommStage::ReadSettings, errno), errno);
  // Another program's exclusive flag (root opens through it) is left as that program set it.
  int wasExclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &wasExclusive) != 0) wasExclusive = 0;
  exclusiveIsOurs = wasExclusive == 0 && ::ioctl(fd, TIOCEXCL) == 0;

  const std::optional<termios> raw = RawTermios(saved, s);
  if (!raw) fail(CommErrorCode::SetParams);
  if (!ApplyAndVerify(fd, *raw)) {
    ::tcsetattr(fd, TCSANOW, &saved);
    fail(CommErrorCode::SetParams);
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);  // a pty has no modem lines; that is fine
  ::tcflush(fd, TCIFLUSH);
  return std::make_unique<PosixTtyLine>(fd, saved, exclusiveIsOurs);
}

}  // namespace serial
