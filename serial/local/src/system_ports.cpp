// The system's ports, platform-free: COM names, USB instance IDs, a port's tool tip and path.
#include "serial/system_ports.hpp"

#include <cctype>
#include <string>

namespace serial {

int PortNumberOf(std::string_view text) {
  if (text.size() < 3) return 0;
  for (size_t i = 0; i < 3; ++i) {
    const char c = static_cast<char>(text[i] & ~0x20);
    if (c != "COM"[i]) return 0;
  }
  std::string_view rest = text.substr(3);
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  long long v = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    v = std::min<long long>(v * 10 + (rest[i++] - '0'), 1LL << 40);
  }
  if (negative || v <= 0 || v > 0x7FFFFFFF) return 0;
  return static_cast<int>(v);
}

std::string PortName(int number) {
  return "COM" + std::to_string(number);
}

int EntryPortNumber(std::string_view name) {
  const bool digits = name.size() > 3 && std::all_of(name.begin() + 3, name.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  return digits ? PortNumberOf(name) : 0;
}

bool IsMalformedComName(std::string_view name) {
  if (name.size() < 3 || name.find_first_of("/\\") != std::string_view::npos) return false;
  std::string head(name.substr(0, 3));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "com" && EntryPortNumber(name) == 0;
}

std::optional<UsbIdentity> UsbIdentityFromInstanceId(std::string_view id) {
  std::string upper(id);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto hex4After = [&](std::string_view tag) -> std::string {
    const size_t at = upper.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > upper.size()) return {};
    std::string digits = upper.substr(at + tag.size(), 4);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return {};
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digits;
  };
  UsbIdentity usb{hex4After("VID_"), hex4After("PID_"), "", ""};
  if (usb.vid.empty() || usb.pid.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = id.find('\\', start);
    parts.push_back(id.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string_view serial;
  if (upper.starts_with("FTDIBUS\\") && parts.size() >= 2) {
    const size_t plus = parts[1].rfind('+');
    if (plus != std::string_view::npos) serial = parts[1].substr(plus + 1);
  } else if (parts.size() >= 3) {
    serial = parts[2];
  }
  if (serial.find('&') == std::string_view::npos) usb.serial = std::string(serial);
  return usb;
}

std::string PortToolTip(const PortEntry& port) {
  return port.description.empty() ? port.path : port.path + " \u2014 " + port.description;
}

std::string DevicePathOf(const std::vector<PortEntry>& ports, int number) {
  for (const PortEntry& e : ports) {
    if (e.number == number) return e.path;
  }
  return DefaultDevicePath(number);
}

std::string ResolvePort(const std::vector<PortEntry>& ports, const std::string& name) {
  const int number = PortNumberOf(name);
  return number > 0 && name.find('/') == std::string::npos ? DevicePathOf(ports, number) : name;
}

void LivePortList::Set(std::vector<PortEntry> ports) {
  std::lock_guard lock(mutex_);
  ports_ = std::move(ports);
}

std::string LivePortList::PathOf(int number) const {
  std::lock_guard lock(mutex_);
  return DevicePathOf(ports_, number);
}

}  // namespace serial
