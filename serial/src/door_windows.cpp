#include "serial/door.hpp"

#include "serial/comm_windows.hpp"

namespace serial {

std::shared_ptr<Backend> PortBackend(std::function<std::string(int)> nameOfPort,
                                     NetworkTimeouts timeouts, CancelHandle cancel) {
  auto devices = std::make_shared<WindowsCommBackend>(nameOfPort);
  return std::make_shared<NetworkAwareBackend>(std::move(nameOfPort), std::move(devices),
                                               std::move(timeouts), cancel);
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
  return ListPorts({}, overrides, warnings);
}

}  // namespace serial
