// The port list of a Windows machine: the system's own COM names (COM1 to COM256), from the
// registry's SERIALCOMM map, with the adapter's friendly name from SetupAPI where there is one,
// and a USB adapter's VID, PID, serial number and location from its device instance ID (its
// parent's for one function of a composite device), as sysfs gives them on Linux.
// clang-format off
#include <initguid.h>
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include <cstdlib>
#include <map>

#include "comm_windows.hpp"
#include "serial/system_ports.hpp"

namespace serial {
namespace {

constexpr int kLastComNumber = 256;

struct PortDevice {
  std::string friendly;  // "USB-SERIAL CH340 (COM5)"
  std::optional<UsbIdentity> usb;
};

// What a device instance says of its USB adapter: its ID's VID, PID and serial number (the
// parent's serial for one function of a composite device), its first location path.
std::optional<UsbIdentity> UsbOf(HDEVINFO devices, SP_DEVINFO_DATA& info) {
  char id[512] = {};
  if (!::SetupDiGetDeviceInstanceIdA(devices, &info, id, sizeof id - 1, nullptr))
    return std::nullopt;
  std::optional<UsbIdentity> usb = UsbIdentityFromInstanceId(id);
  if (!usb) return usb;
  DEVINST parent = 0;
  char parentId[512] = {};
  if (usb->serial.empty() && std::string_view(id).find("&MI_") != std::string_view::npos &&
      ::CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS &&
      ::CM_Get_Device_IDA(parent, parentId, sizeof parentId - 1, 0) == CR_SUCCESS) {
    if (const auto whole = UsbIdentityFromInstanceId(parentId)) usb->serial = whole->serial;
  }
  char paths[1024] = {};  // REG_MULTI_SZ: the first is enough
  if (::SetupDiGetDeviceRegistryPropertyA(devices, &info, SPDRP_LOCATION_PATHS, nullptr,
                                          reinterpret_cast<BYTE*>(paths), sizeof paths - 2,
                                          nullptr))
    usb->byPath = paths;
  return usb;
}

// COM name -> its device in the ports' device class.
std::map<std::string, PortDevice> PortDevices() {
  std::map<std::string, PortDevice> names;
  const HDEVINFO devices =
      ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &info); ++i) {
    const HKEY key =
        ::SetupDiOpenDevRegKey(devices, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[64] = {};
    DWORD size = sizeof port - 1;
    const bool named = ::RegQueryValueExA(key, "PortName", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    if (!named) continue;
    char friendly[256] = {};
    ::SetupDiGetDeviceRegistryPropertyA(devices, &info, SPDRP_FRIENDLYNAME, nullptr,
                                        reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1,
                                        nullptr);
    names[port] = {friendly, UsbOf(devices, info)};
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return names;
}

// The ports in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM.
std::vector<PortEntry> RegisteredPorts() {
  std::vector<PortEntry> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  const std::map<std::string, PortDevice> devices = PortDevices();
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    char value[64] = {};
    DWORD valueSize = sizeof value - 1;
    DWORD type = 0;
    const LONG rc = ::RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(value), &valueSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const int number = PortNumberOf(value);
    if (number <= 0 || number > kLastComNumber) continue;
    const auto d = devices.find(value);
    std::string description = d == devices.end() ? std::string() : d->second.friendly;
    if (d != devices.end() && d->second.usb) {
      const UsbIdentity& u = *d->second.usb;
      description += (description.empty() ? "" : " ") + std::string("(USB ") + u.vid + ":" + u.pid +
                     (u.serial.empty() ? "" : " " + u.serial) + ")";
    }
    ports.push_back({number, PortName(number), DefaultDevicePath(number), description});
  }
  ::RegCloseKey(key);
  return ports;
}

}  // namespace

std::string DefaultDevicePath(int number) {
  return number > 0 && number <= kLastComNumber ? "\\\\.\\" + PortName(number) : std::string();
}

std::optional<UsbIdentity> UsbIdentityOf(const std::string& devicePath) {
  // "COM5", "\\.\COM5": the port's name as the ports' device class knows it.
  const int number = PortNumberOf(devicePath.substr(devicePath.rfind('\\') + 1));
  if (number <= 0) return std::nullopt;
  const auto devices = PortDevices();
  const auto d = devices.find(PortName(number));
  return d == devices.end() ? std::nullopt : d->second.usb;
}

std::vector<PortEntry> ListDevices(const PortSource&) {
  return RegisteredPorts();
}

std::vector<PortEntry> PortsWhenNone() {
  return {};
}

PortSource PortSource::System() {
  return {};
}

// Windows tells a window of ports that come and go (WM_DEVICECHANGE); there is no folder.
std::filesystem::path PortSource::WatchFolder() const {
  return {};
}

std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort) {
  return std::make_shared<WindowsCommBackend>(std::move(nameOfPort));
}

bool IsDevicePath(std::string_view path) {
  return !path.empty() && (path.front() == '\\' || path.front() == '/');
}

}  // namespace serial
