#include "serial/door.hpp"

#include "ports_windows.hpp"
#include "serial/comm_windows.hpp"
#include "system_devices.hpp"

namespace serial {

std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort) {
  return std::make_shared<WindowsCommBackend>(std::move(nameOfPort));
}

PortSource PortSource::System() {
  return {};
}

// Windows tells a window of ports that come and go (WM_DEVICECHANGE); there is no folder.
std::filesystem::path PortSource::WatchFolder() const {
  return {};
}

std::vector<PortEntry> ListSystemPorts(const PortSource&, std::string_view overrides,
                                       std::ostream& warnings) {
  return ListComPorts(overrides, warnings);
}

}  // namespace serial
