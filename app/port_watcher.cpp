#include "port_watcher.hpp"

#include "platform.hpp"

#include <sstream>

namespace {

// udev makes the node, its links and its permissions in a burst: one look after it is quiet.
constexpr int kSettleMs = 250;

}  // namespace

PortWatcher::PortWatcher(QObject* parent, serial::PortSource source, std::string overrides,
                         std::vector<serial::PortEntry> current,
                         std::function<void(std::vector<serial::PortEntry>)> onChange)
    : QObject(parent),
      source_(std::move(source)),
      overrides_(std::move(overrides)),
      current_(std::move(current)),
      onChange_(std::move(onChange)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &PortWatcher::Rescan);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
  if (const std::filesystem::path folder = source_.WatchFolder(); !folder.empty())
    watcher_.addPath(QString::fromStdString(folder.string()));
  platform::WatchDeviceChanges(this, [this] { settle_.start(); });
}

void PortWatcher::Rescan() {
  std::ostringstream warnings;  // told once at start; not again for every change
  std::vector<serial::PortEntry> ports = serial::ListSystemPorts(source_, overrides_, warnings);
  if (ports == current_) return;
  current_ = ports;
  onChange_(std::move(ports));
}
