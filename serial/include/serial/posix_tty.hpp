#pragma once
#include <functional>
#include <string>

#include "serial/backend.hpp"

namespace serial {

// Linux ttys: exclusive (flock and TIOCEXCL), raw, no flow control, no parity check of received
// bytes, DTR and RTS on; termios restored at close. On a pseudo-terminal, which keeps only the
// rate and stop bits and has no bit framing, the data bits and parity are not verified.
class PosixTtyBackend : public Backend {
 public:
  // Maps a port number to a device path ("" for none).
  explicit PosixTtyBackend(std::function<std::string(int)> pathOfPort);
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override;

 private:
  std::function<std::string(int)> pathOfPort_;
};

}  // namespace serial
