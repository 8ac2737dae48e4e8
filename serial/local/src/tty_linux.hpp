#pragma once
#include <functional>
#include <string>

#include "serial/backend.hpp"

namespace serial {

// Linux ttys: exclusive while open (flock, and TIOCEXCL cleared again at close so that a later
// open by an ordinary user is not refused while another process keeps the tty), refused while a
// UUCP lock file names a live process, raw, no flow control, no parity check of received bytes,
// DTR and RTS on; termios restored at close. On a pseudo-terminal, which keeps only the rate and
// stop bits and has no bit framing, the data bits and parity are not verified. Refused too while
// another process has the device open (it would take the radio's answers), unless
// RADIOSET_OPEN_HELD_PORTS=1: this process and a pseudo-terminal's other end do not count.
inline constexpr const char* kOpenHeldPortsVariable = "RADIOSET_OPEN_HELD_PORTS";
class PosixTtyBackend : public Backend {
 public:
  // Maps a port number to a device path ("" for none); lockDir holds the UUCP lock files.
  explicit PosixTtyBackend(std::function<std::string(int)> pathOfPort,
                           std::string lockDir = "/var/lock");
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override;

 private:
  std::function<std::string(int)> pathOfPort_;
  std::string lockDir_;
};

// The process that a UUCP lock file (LCK..ttyUSB0, as minicom and picocom write it) names for a
// device, when that process is alive and is not this one; 0 otherwise.
int UucpLockHolder(const std::string& lockDir, const std::string& devicePath);

}  // namespace serial
