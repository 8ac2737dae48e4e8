#pragma once
// Follows serial adapters as they are plugged in and pulled: a change where the system keeps its
// ports (on Linux the device folder, where udev or devtmpfs adds and removes the tty nodes) lists
// the ports again, a moment after the burst of changes. Listing never opens a port.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "serial/door.hpp"

class PortWatcher : public QObject {
  Q_OBJECT
 public:
  // The list goes to onChange each time it differs from the one before.
  PortWatcher(QObject* parent, serial::PortSource source, std::string overrides,
              std::vector<serial::PortEntry> current,
              std::function<void(std::vector<serial::PortEntry>)> onChange);

  // Lists the ports now (the watcher does it by itself a moment after a change).
  void Rescan();
  // What is added to the devices from now on, as RADIOSET_PORTS writes it.
  void SetOverrides(std::string overrides) { overrides_ = std::move(overrides); }

 private:
  serial::PortSource source_;
  std::string overrides_;
  std::vector<serial::PortEntry> current_;
  std::function<void(std::vector<serial::PortEntry>)> onChange_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
};
