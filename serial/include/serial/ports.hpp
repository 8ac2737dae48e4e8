#pragma once
// Port names: "COM" + number, the system's own on Windows and a fixed mapping of kernel device
// names on Linux (ports_linux.hpp). RADIOSET_PORTS ("COM9=/dev/pts/4,COM12=/dev/serial/by-id/...")
// and the saved network ports add or replace entries.
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/saved_ports.hpp"

namespace serial {

struct PortEntry {
  int number = 0;
  std::string name;              // "COM" + number
  std::string path;              // the device that the port opens
  std::string description = {};  // a USB adapter's manufacturer, product and serial number, or ""
  bool operator==(const PortEntry&) const = default;
};

// "COM" (any case) followed by a decimal number read after blanks and a sign up to the first
// non-digit; 0 for anything else and for a number of 0 or less.
int PortNumberOf(std::string_view text);
std::string PortName(int number);

// The device path of the fixed mapping ("/dev/ttyUSB0" for 33 on Linux, "\\.\COM5" for 5 on
// Windows), "" when none.
std::string DefaultDevicePath(int number);

// An absolute path as the system names a device: "/dev/…" on Linux, "\\.\COM5" on Windows.
bool IsDevicePath(std::string_view path);

// Entries of RADIOSET_PORTS. A malformed entry is skipped with one line on warnings.
std::vector<PortEntry> ParsePortOverrides(std::string_view overrides, std::ostream& warnings);

// The ports with the overrides applied (an entry of the same number replaced), sorted by number.
std::vector<PortEntry> OverlayPorts(std::vector<PortEntry> ports, std::string_view overrides,
                                    std::ostream& warnings);

// Who a USB adapter is: its vendor and product ids, its serial number ("" when it has none), and
// its link under /dev/serial/by-path, the stable name of the USB socket it is plugged into
// (adapters without a serial number collide in /dev/serial/by-id).
struct UsbIdentity {
  std::string vid, pid, serial, byPath;
};
// The adapter behind a device path (the node or a link to it, a COM port); nothing when it is not
// on USB.
std::optional<UsbIdentity> UsbIdentityOf(const std::string& devicePath);

// The adapter named by a Windows device instance ID: "USB\VID_0403&PID_6001\A12345" (vid
// "0403", pid "6001", serial "A12345"; an ID the system made up, with '&' in it, is no serial),
// "FTDIBUS\VID_0403+PID_6001+A12345A\0000"; nothing without a VID and a PID.
std::optional<UsbIdentity> UsbIdentityFromInstanceId(std::string_view id);

// The tool tip of a port: its path, and the adapter's description where there is one.
std::string PortToolTip(const PortEntry& port);

// The path of a port number: a listed entry, else the fixed mapping.
std::string DevicePathOf(const std::vector<PortEntry>& ports, int number);
// What a port named by the operator opens: a COM name ("com9") through the list, anything else
// (a device path) as it is.
std::string ResolvePort(const std::vector<PortEntry>& ports, const std::string& name);

// The number of an entry's name: "COM" in any case and decimal digits, nothing else ("COM43",
// "com43"); 0 for anything else ("COM9x", "COM 9", "COM+9"). The one check of an entry's name.
int EntryPortNumber(std::string_view name);
// Entries in RADIOSET_PORTS' form: "COM40=rfc2217://...,COM41=tcp://...".
std::string OverridesText(const std::vector<PortEntry>& entries);

// The environment's RADIOSET_PORTS ("" when unset).
std::string PortOverridesFromEnvironment();
// What is added to the devices: the saved entries, then RADIOSET_PORTS (which replaces them).
std::string CombinedOverrides(std::string_view saved, std::string_view environment);

// The machine's ports: the system's serial devices (ListSystemPorts) plus the saved network
// ports and RADIOSET_PORTS.
std::vector<PortEntry> SystemPorts(std::ostream& warnings);

// The port list of an owner that lists ports again as they come and go, shared with a backend
// that opens ports by number on another thread.
class LivePortList {
 public:
  explicit LivePortList(std::vector<PortEntry> ports) : ports_(std::move(ports)) {}
  void Set(std::vector<PortEntry> ports);
  // The path of a port number, as DevicePathOf.
  std::string PathOf(int number) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PortEntry> ports_;
};

}  // namespace serial
