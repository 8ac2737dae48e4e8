#include "port_watcher.hpp"

#include <sstream>

namespace {

// udev makes the node, its links and its permissions in a burst: one look after it is quiet.
constexpr int kSettleMs = 250;

}  // namespace

PortWatcher::PortWatcher(QObject* parent, std::filesystem::path sysClassTty,
                         std::filesystem::path devRoot, std::string overrides,
                         std::vector<serial::PortEntry> current,
                         std::function<void(std::vector<serial::PortEntry>)> onChange)
    : QObject(parent),
      sysClassTty_(std::move(sysClassTty)),
      devRoot_(std::move(devRoot)),
      overrides_(std::move(overrides)),
      current_(std::move(current)),
      onChange_(std::move(onChange)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &PortWatcher::Rescan);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
  watcher_.addPath(QString::fromStdString(devRoot_.string()));
}

void PortWatcher::Rescan() {
  std::ostringstream warnings;  // told once at start; not again for every change
  std::vector<serial::PortEntry> ports =
      serial::ListPorts(sysClassTty_, overrides_, warnings, devRoot_);
  if (ports == current_) return;
  current_ = ports;
  onChange_(std::move(ports));
}
