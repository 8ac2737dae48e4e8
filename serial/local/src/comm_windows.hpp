#pragma once
// Windows COM ports (\\.\COMn): opened exclusively, every DCB field set from the line settings
// and none inherited (under Wine a COM port on a pseudo-terminal reports CTS flow control, and a
// write would then wait forever), no flow control of any kind, DTR and RTS on. A read returns
// what has arrived; a wait for data is a read that waits for the first byte, in slices, with the
// cancel looked at between them (WaitCommEvent alone is not relied on: under Wine a COM port on
// a pty has no modem lines and the wait is cancelled).
#include <functional>
#include <string>

#include "serial/backend.hpp"

namespace serial {

class WindowsCommBackend : public Backend {
 public:
  // Maps a port number to its device ("" for none); COM names become \\.\COMn.
  explicit WindowsCommBackend(std::function<std::string(int)> pathOfPort);
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override;

 private:
  std::function<std::string(int)> pathOfPort_;
};

// "COM12", "com12" or "\\.\COM12" -> "\\.\COM12"; anything else as it is.
std::string WindowsDevicePath(const std::string& name);

// Every field of a DCB from the line settings (struct _DCB is windows.h's DCB).
void FillDcb(struct _DCB& dcb, const LineSettings& settings);

}  // namespace serial
