// Port names and the lists beside the machine's own: RADIOSET_PORTS and the saved network ports.
#include "serial/ports.hpp"

#include "serial/door.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "serial/network.hpp"
#include "serial/schemes.hpp"

namespace serial {

// Reads leniently: either case, blanks before the number, and anything after the digits is
// ignored, so "com 7x" gives 7. 0 means that the text names no port.
int PortNumberOf(std::string_view text) {
  if (text.size() < 3) return 0;
  for (size_t i = 0; i < 3; ++i) {
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital.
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
    // The cap keeps a long run of digits from overflowing. It lies above 0x7FFFFFFF, so a capped
    // value is still refused below.
    v = std::min<long long>(v * 10 + (rest[i++] - '0'), 1LL << 40);
  }
  if (negative || v <= 0 || v > 0x7FFFFFFF) return 0;
  return static_cast<int>(v);
}

std::string PortName(int number) {
  return "COM" + std::to_string(number);
}

// The strict form for list entries: nothing but digits may follow the three letters. "COM3x" gives
// 0 here, where PortNumberOf gives 3.
int EntryPortNumber(std::string_view name) {
  const bool digits = name.size() > 3 && std::all_of(name.begin() + 3, name.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  return digits ? PortNumberOf(name) : 0;
}

// Writes the form that ParsePortOverrides reads. Descriptions are not part of it, and a path must
// hold no bare comma, which would split the entry.
std::string OverridesText(const std::vector<PortEntry>& entries) {
  std::string text;
  for (const PortEntry& e : entries) text += (text.empty() ? "" : ",") + e.name + "=" + e.path;
  return text;
}

std::vector<PortEntry> ParsePortOverrides(std::string_view overrides, std::ostream& warnings) {
  std::vector<PortEntry> entries;
  size_t pos = 0;
  // The last item ends at the end of the text, which puts pos one past it and stops the loop.
  // Empty items are passed over without a warning, so stray commas do no harm.
  while (pos <= overrides.size()) {
    size_t comma = overrides.find(',', pos);
    if (comma == std::string_view::npos) comma = overrides.size();
    const std::string_view item = overrides.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    // Split at the first '=', since a network port's TLS options hold more of them.
    const size_t eq = item.find('=');
    const int number = eq == std::string_view::npos ? 0 : EntryPortNumber(item.substr(0, eq));
    const bool exactName = number > 0;
    const std::string_view path =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const bool network = ParseNetworkPort(path).has_value();
    if (!exactName || !(IsDevicePath(path) || network)) {
      warnings << "radioset: RADIOSET_PORTS: ignoring \"" << item
               << "\" (expected COM<number>=/absolute/device/path or a network port: "
               << SchemeList() << ")\n";
      continue;
    }
    // The name is made anew from the number, so "com05" is listed as "COM5". Repeated numbers stay
    // in the list, and OverlayPorts lets the last one win.
    entries.push_back({number, PortName(number), std::string(path)});
  }
  return entries;
}

// Takes a Windows device instance ID such as USB\VID_0403&PID_6001\ABC123. Tags are sought in an
// upper-case copy, while the serial number is cut from the original to keep its case.
std::optional<UsbIdentity> UsbIdentityFromInstanceId(std::string_view id) {
  std::string upper(id);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto hex4After = [&](std::string_view tag) -> std::string {
    const size_t at = upper.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > upper.size()) return {};
    std::string digits = upper.substr(at + tag.size(), 4);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return {};
    // Lower case, as Linux sysfs writes these IDs, so identities from both sources compare equal.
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
    // Under FTDIBUS the serial number is the last '+' field of the second part:
    // VID_0403+PID_6001+ABC123 gives ABC123.
    const size_t plus = parts[1].rfind('+');
    if (plus != std::string_view::npos) serial = parts[1].substr(plus + 1);
  } else if (parts.size() >= 3) {
    serial = parts[2];
  }
  // An '&' here marks an instance part that Windows made up for a device without a serial number,
  // so the serial stays empty.
  if (serial.find('&') == std::string_view::npos) usb.serial = std::string(serial);
  return usb;
}

std::string PortToolTip(const PortEntry& port) {
  return port.description.empty() ? port.path : port.path + " \u2014 " + port.description;
}

std::vector<PortEntry> OverlayPorts(std::vector<PortEntry> ports, std::string_view overrides,
                                    std::ostream& warnings) {
  // The map keeps one entry per port number and returns them in ascending order; whatever is
  // stored later replaces what was there.
  std::map<int, PortEntry> byNumber;
  for (PortEntry& e : ports) byNumber[e.number] = std::move(e);
  for (PortEntry& e : ParsePortOverrides(overrides, warnings)) {
    // An override of a listed device keeps what sysfs says of the adapter behind it.
    const auto listed = byNumber.find(e.number);
    if (listed != byNumber.end() && listed->second.path == e.path)
      e.description = listed->second.description;
    byNumber[e.number] = std::move(e);
  }
  std::vector<PortEntry> list;
  for (auto& [number, entry] : byNumber) list.push_back(std::move(entry));
  return list;
}

// A number missing from the list still gets the platform's default path, which may be empty.
std::string DevicePathOf(const std::vector<PortEntry>& ports, int number) {
  for (const PortEntry& e : ports) {
    if (e.number == number) return e.path;
  }
  return DefaultDevicePath(number);
}

std::string ResolvePort(const std::vector<PortEntry>& ports, const std::string& name) {
  const int number = PortNumberOf(name);
  // PortNumberOf ignores what follows the digits, so "com1/x" would count as COM1; the slash test
  // leaves such a name as it is.
  return number > 0 && name.find('/') == std::string::npos ? DevicePathOf(ports, number) : name;
}

std::string PortOverridesFromEnvironment() {
  const char* overrides = std::getenv("RADIOSET_PORTS");
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return overrides ? overrides : "";
}

// The environment comes second so that it wins over a saved entry with the same number. If either
// side is empty, the comma leaves an empty item, which the parser skips.
std::string CombinedOverrides(std::string_view saved, std::string_view environment) {
  return std::string(saved) + "," + std::string(environment);
}

std::vector<PortEntry> SystemPorts(std::ostream& warnings) {
  return ListSystemPorts(PortSource::System(),
                         CombinedOverrides(SavedPortOverrides(UserSettingsFile(), warnings),
                                           PortOverridesFromEnvironment()),
                         warnings);
}

void LivePortList::Set(std::vector<PortEntry> ports) {
  std::lock_guard lock(mutex_);
  ports_ = std::move(ports);
}

std::string LivePortList::PathOf(int number) const {
  std::lock_guard lock(mutex_);
  // The path is returned by value while the lock is held, so a later Set cannot change it under
  // the caller.
  return DevicePathOf(ports_, number);
}

}  // namespace serial
