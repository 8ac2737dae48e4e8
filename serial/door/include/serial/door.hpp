#pragma once
// The serial library's one door: a caller names a port and lists the ports; which line a name
// opens (a network scheme's, or the system's serial device) and how the system keeps its ports
// are the library's business, chosen by the build (ttys and sysfs on Linux, COM ports and
// SetupAPI on Windows). No caller names a platform's backend or a system path.
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "serial/network.hpp"
#include "serial/ports.hpp"

namespace serial {

// The backend that opens a port by its name: a name with a scheme as its scheme's line (the table
// of schemes), anything else as the system's serial device.
std::shared_ptr<Backend> PortBackend(std::function<std::string(int)> nameOfPort,
                                     NetworkTimeouts timeouts = {},
                                     CancelHandle cancel = kNoCancel);

// The same in front of another backend for the names without a scheme (none: such a name does
// not open); PortBackend puts the system's serial devices there.
class NamedPortBackend : public Backend {
 public:
  NamedPortBackend(std::function<std::string(int)> nameOfPort, std::shared_ptr<Backend> devices,
                   NetworkTimeouts timeouts = {}, CancelHandle cancel = kNoCancel);
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override;
  bool OpensAtOnce(int portNo) const override;
  Traits TraitsOf(int portNo) const override;

 private:
  std::function<std::string(int)> nameOfPort_;
  std::shared_ptr<Backend> devices_;
  NetworkTimeouts timeouts_;
  CancelHandle cancel_;
};

}  // namespace serial
