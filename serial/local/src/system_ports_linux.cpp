// The port list of a Linux machine: ttys from sysfs under a fixed numbering, the USB adapter
// behind each, and where the user's settings are.
#include <fstream>
#include <map>

#include "system_ports_linux.hpp"
#include "tty_linux.hpp"

namespace serial {
namespace {

struct Family {
  std::string_view prefix;
  int first;
};
constexpr Family kFamilies[] = {{"ttyUSB", 33}, {"ttyACM", 65}, {"ttyS", 1}};
constexpr int kFamilySize = 32;

}  // namespace

int PortNumberOfDevice(std::string_view name) {
  for (const Family& f : kFamilies) {
    if (name.substr(0, f.prefix.size()) != f.prefix) continue;
    const std::string_view digits = name.substr(f.prefix.size());
    if (digits.empty() || digits.size() > 3) return 0;
    int k = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      k = k * 10 + (c - '0');
    }
    return k < kFamilySize ? f.first + k : 0;
  }
  return 0;
}

std::string DefaultDevicePath(int number) {
  for (const Family& f : kFamilies) {
    if (number >= f.first && number < f.first + kFamilySize) {
      return "/dev/" + std::string(f.prefix) + std::to_string(number - f.first);
    }
  }
  return {};
}

namespace {

std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// The USB device above a tty in sysfs (ttyUSB: port, interface, device; ttyACM: interface,
// device), or "".
std::filesystem::path UsbDeviceAbove(const std::filesystem::path& ttyDirectory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::canonical(ttyDirectory / "device", ec);
  if (ec) return {};
  for (int up = 0; up < 4 && !dir.empty() && dir != dir.root_path();
       ++up, dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec)) return dir;
  }
  return {};
}

}  // namespace

std::string UsbDescription(const std::filesystem::path& ttyDirectory) {
  const std::filesystem::path dir = UsbDeviceAbove(ttyDirectory);
  if (dir.empty()) return {};
  std::string text = FirstLine(dir / "manufacturer");
  const std::string product = FirstLine(dir / "product");
  if (!product.empty()) text += (text.empty() ? "" : " ") + product;
  if (text.empty())
    text = "USB " + FirstLine(dir / "idVendor") + ":" + FirstLine(dir / "idProduct");
  const std::string serial = FirstLine(dir / "serial");
  if (!serial.empty()) text += " (" + serial + ")";
  return text;
}

std::optional<UsbIdentity> UsbIdentityOf(const std::string& devicePath,
                                         const std::filesystem::path& sysClassTty,
                                         const std::filesystem::path& byPathDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path device = fs::canonical(devicePath, ec);  // a by-path or by-id link, or the node
  if (ec) return std::nullopt;
  const fs::path usb = UsbDeviceAbove(sysClassTty / device.filename());
  if (usb.empty()) return std::nullopt;
  UsbIdentity id{FirstLine(usb / "idVendor"), FirstLine(usb / "idProduct"),
                 FirstLine(usb / "serial"), ""};
  for (const auto& link : fs::directory_iterator(byPathDir, ec)) {
    if (fs::canonical(link.path(), ec) == device && !ec) {
      id.byPath = link.path().string();
      break;
    }
  }
  return id;
}

std::optional<UsbIdentity> UsbIdentityOf(const std::string& devicePath) {
  return UsbIdentityOf(devicePath, PortSource::System().sysClassTty, "/dev/serial/by-path");
}

std::vector<PortEntry> ListDevices(const std::filesystem::path& sysClassTty,
                                   const std::filesystem::path& devRoot) {
  std::map<int, PortEntry> byNumber;
  std::error_code ec;
  for (const auto& dirEntry : std::filesystem::directory_iterator(sysClassTty, ec)) {
    const std::string name = dirEntry.path().filename().string();
    const int number = PortNumberOfDevice(name);
    if (number == 0) continue;
    if (name.rfind("ttyS", 0) == 0) {
      std::ifstream typeFile(dirEntry.path() / "type");
      int type = 0;
      if (!(typeFile >> type) || type == 0) continue;  // a phantom port with no UART
    }
    byNumber[number] = {number, PortName(number), (devRoot / name).string(),
                        UsbDescription(dirEntry.path())};
  }
  std::vector<PortEntry> list;
  for (auto& [number, entry] : byNumber) list.push_back(std::move(entry));
  return list;
}

std::vector<PortEntry> ListDevices(const PortSource& source) {
  return ListDevices(source.sysClassTty, source.devRoot);
}

std::vector<PortEntry> PortsWhenNone() {
  std::vector<PortEntry> list;
  for (int n = 1; n <= 4; ++n) list.push_back({n, PortName(n), DefaultDevicePath(n)});
  return list;
}

PortSource PortSource::System() {
  return {"/sys/class/tty", "/dev"};
}

// udev (or devtmpfs) adds and removes the tty nodes in the device folder.
std::filesystem::path PortSource::WatchFolder() const {
  return devRoot;
}

std::shared_ptr<Backend> SystemDevices(std::function<std::string(int)> nameOfPort) {
  return std::make_shared<PosixTtyBackend>(std::move(nameOfPort));
}

bool IsDevicePath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace serial
