// The port list of a Windows machine: the system's own COM names (COM1 to COM256), from the
// registry's SERIALCOMM map, with the adapter's friendly name from SetupAPI where there is one.
// clang-format off
#include <initguid.h>
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <cstdlib>
#include <map>

#include "serial/ports.hpp"

namespace serial {
namespace {

constexpr int kLastComNumber = 256;

// COM name -> friendly name ("USB-SERIAL CH340 (COM5)") of the ports' device class.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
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
    char friendly[256] = {};
    if (named && ::SetupDiGetDeviceRegistryPropertyA(devices, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                     reinterpret_cast<BYTE*>(friendly),
                                                     sizeof friendly - 1, nullptr))
      names[port] = friendly;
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
  const std::map<std::string, std::string> friendly = FriendlyNames();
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
    const auto f = friendly.find(value);
    ports.push_back({number, PortName(number), DefaultDevicePath(number),
                     f == friendly.end() ? std::string() : f->second});
  }
  ::RegCloseKey(key);
  return ports;
}

}  // namespace

int PortNumberOfDevice(std::string_view) {
  return 0;  // Windows names its ports itself
}

std::string DefaultDevicePath(int number) {
  return number > 0 && number <= kLastComNumber ? "\\\\.\\" + PortName(number) : std::string();
}

std::string UsbDescription(const std::filesystem::path&) {
  return {};
}

std::optional<UsbIdentity> UsbIdentityOf(const std::string&, const std::filesystem::path&,
                                         const std::filesystem::path&) {
  return std::nullopt;
}

std::vector<PortEntry> ListPorts(const std::filesystem::path&, std::string_view overrides,
                                 std::ostream& warnings, const std::filesystem::path&) {
  return OverlayPorts(RegisteredPorts(), overrides, warnings);
}

std::string UserSettingsFileText() {
  return "%APPDATA%\\radioset\\radioset.conf";
}

std::filesystem::path UserSettingsFile() {
  const char* appData = std::getenv("APPDATA");
  return std::filesystem::path(appData != nullptr ? appData : ".") / "radioset" / "radioset.conf";
}

}  // namespace serial
