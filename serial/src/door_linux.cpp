#include "serial/door.hpp"

#include "ports_linux.hpp"
#include "serial/tty_linux.hpp"
#include "system_devices.hpp"

namespace serial {

std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort) {
  return std::make_shared<PosixTtyBackend>(std::move(nameOfPort));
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
