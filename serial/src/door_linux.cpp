#include "serial/door.hpp"

#include "serial/tty_posix.hpp"

namespace serial {

std::shared_ptr<Backend> PortBackend(std::function<std::string(int)> nameOfPort,
                                     NetworkTimeouts timeouts, CancelHandle cancel) {
  auto devices = std::make_shared<PosixTtyBackend>(nameOfPort);
  return std::make_shared<NetworkAwareBackend>(std::move(nameOfPort), std::move(devices),
                                               std::move(timeouts), cancel);
}

PortSource PortSource::System() {
  return {"/sys/class/tty", "/dev"};
}

// udev (or devtmpfs) adds and removes the tty nodes in the device folder.
std::filesystem::path PortSource::WatchFolder() const {
  return devRoot;
}

std::vector<PortEntry> ListSystemPorts(const PortSource& source, std::string_view overrides,
                                       std::ostream& warnings) {
  return ListPorts(source.sysClassTty, overrides, warnings, source.devRoot);
}

}  // namespace serial
