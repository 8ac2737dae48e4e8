// The machine's port list: the system's devices with RADIOSET_PORTS and the saved network ports.
#include "serial/ports.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "serial/door.hpp"
#include "serial/network.hpp"
#include "serial/schemes.hpp"

namespace serial {

std::string OverridesText(const std::vector<PortEntry>& entries) {
  std::string text;
  // The name is written as it stands in the entry, so it must already have the COM<number> form
  // that ParsePortOverrides reads back.
  for (const PortEntry& e : entries) text += (text.empty() ? "" : ",") + e.name + "=" + e.path;
  return text;
}

std::vector<PortEntry> ParsePortOverrides(std::string_view overrides, std::ostream& warnings) {
  std::vector<PortEntry> entries;
  size_t pos = 0;
  // The last item sets pos to size + 1, which ends the loop. Empty text gives one empty item,
  // which is skipped.
  while (pos <= overrides.size()) {
    size_t comma = overrides.find(',', pos);
    if (comma == std::string_view::npos) comma = overrides.size();
    const std::string_view item = overrides.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    // Splits at the first '=', so a later one stays in the path. An item without '=' gets number 0
    // and so ends in the warning below.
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
    entries.push_back({number, PortName(number), std::string(path)});
  }
  return entries;
}

// The map keyed by number does both jobs: a later entry replaces an earlier one of the same
// number, and the list comes out sorted.
std::vector<PortEntry> OverlayPorts(std::vector<PortEntry> ports, std::string_view overrides,
                                    std::ostream& warnings) {
  std::map<int, PortEntry> byNumber;
  for (PortEntry& e : ports) byNumber[e.number] = std::move(e);
  for (PortEntry& e : ParsePortOverrides(overrides, warnings)) {
    // An override of a listed device keeps what sysfs says of the adapter behind it.
    const auto listed = byNumber.find(e.number);
    if (listed != byNumber.end() && listed->second.path == e.path)
      e.description = listed->second.description;
    // Overrides also replace each other: "COM40=/dev/a,COM40=/dev/b" leaves /dev/b.
    // CombinedOverrides relies on this.
    byNumber[e.number] = std::move(e);
  }
  std::vector<PortEntry> list;
  for (auto& [number, entry] : byNumber) list.push_back(std::move(entry));
  return list;
}

std::string PortOverridesFromEnvironment() {
  const char* overrides = std::getenv("RADIOSET_PORTS");
  // A std::string must not be built from the null that getenv returns for an unset variable.
  return overrides ? overrides : "";
}

// The order decides who wins, as OverlayPorts keeps the last entry of a number. An empty side only
// leaves an empty item, such as ",COM9=/dev/x", which the parser skips without a warning.
std::string CombinedOverrides(std::string_view saved, std::string_view environment) {
  return std::string(saved) + "," + std::string(environment);
}

// Reads the settings file and the environment anew on each call, so a port saved meanwhile shows
// up in the next list.
std::vector<PortEntry> SystemPorts(std::ostream& warnings) {
  return ListSystemPorts(PortSource::System(),
                         CombinedOverrides(SavedPortOverrides(UserSettingsFile(), warnings),
                                           PortOverridesFromEnvironment()),
                         warnings);
}

// The numbers in taken may be in any order and may repeat: with 41, 7 and 40 taken the answer is
// 42.
int FirstFreeNetworkNumber(const std::vector<int>& taken) {
  constexpr int kFirstNetworkNumber = 40;
  int number = kFirstNetworkNumber;
  while (std::find(taken.begin(), taken.end(), number) != taken.end()) ++number;
  return number;
}

std::vector<PortEntry> ListSystemPorts(const PortSource& source, std::string_view overrides,
                                       std::ostream& warnings) {
  std::vector<PortEntry> list = OverlayPorts(ListDevices(source), overrides, warnings);
  // Checked after the overlay, so a single valid override is enough to keep the PortsWhenNone
  // entries out.
  if (list.empty()) list = PortsWhenNone();
  return list;
}

}  // namespace serial
