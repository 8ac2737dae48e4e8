#pragma once
// The system's serial devices: their COM names and paths (a fixed mapping of kernel names on
// Linux, the system's own names on Windows), the USB adapters behind them, how they are listed
// and watched, and the backend that opens them (ttys on Linux, COM ports on Windows). Every
// declaration is platform-free; each platform's file implements the same names.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/backend.hpp"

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
// A name that reads as a COM name but names no port ("COM0", "COMX", "COM9x"; no path): refused
// rather than taken as a file of that name in the current folder.
bool IsMalformedComName(std::string_view name);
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

// Where the system's ports are read and watched: the system's own, or (tests) a stand-in. On
// Linux a sysfs class folder and the device folder its nodes are in; on Windows there is nothing
// to point elsewhere.
struct PortSource {
  std::filesystem::path sysClassTty;
  std::filesystem::path devRoot;
  static PortSource System();
  // The folder whose changes mean a port came or went ("" where the system says so otherwise:
  // Windows' device-change notification).
  std::filesystem::path WatchFolder() const;
};

// The system's serial devices under a source, sorted by number (never opened: an open raises DTR
// and RTS, which can key a radio).
std::vector<PortEntry> ListDevices(const PortSource& source);
// The ports listed when the system has none and nothing is added ("COM1" to "COM4" on Linux,
// none on Windows).
std::vector<PortEntry> PortsWhenNone();

// The backend that opens the system's serial devices, a port number's device by nameOfPort.
std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort);

}  // namespace serial
