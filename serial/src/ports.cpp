// Port names and the lists beside the machine's own: RADIOSET_PORTS and the saved network ports.
#include "serial/ports.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "serial/network.hpp"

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

std::vector<PortEntry> ParsePortOverrides(std::string_view overrides, std::ostream& warnings) {
  std::vector<PortEntry> entries;
  size_t pos = 0;
  while (pos <= overrides.size()) {
    size_t comma = overrides.find(',', pos);
    if (comma == std::string_view::npos) comma = overrides.size();
    const std::string_view item = overrides.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const int number = eq == std::string_view::npos ? 0 : PortNumberOf(item.substr(0, eq));
    const std::string_view name = eq == std::string_view::npos ? item : item.substr(0, eq);
    const bool exactName =
        number > 0 && name.size() > 3 &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    const std::string_view path =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const bool network = ParseNetworkPort(path).has_value();
#ifdef _WIN32
    const bool absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
#else
    const bool absolute = !path.empty() && path.front() == '/';
#endif
    if (!exactName || !(absolute || network)) {
      warnings << "radioset: RADIOSET_PORTS: ignoring \"" << item
               << "\" (expected COM<number>=/absolute/device/path, rfc2217://HOST:PORT or "
                  "tcp://HOST:PORT)\n";
      continue;
    }
    entries.push_back({number, PortName(number), std::string(path)});
  }
  return entries;
}

std::string PortToolTip(const PortEntry& port) {
  return port.description.empty() ? port.path : port.path + " \u2014 " + port.description;
}

std::vector<PortEntry> OverlayPorts(std::vector<PortEntry> ports, std::string_view overrides,
                                    std::ostream& warnings) {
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

std::string PortOverridesFromEnvironment() {
  const char* overrides = std::getenv("RADIOSET_PORTS");
  return overrides ? overrides : "";
}

namespace {

constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

// A value as QSettings writes it to an INI file: quoted where it holds a comma or a semicolon,
// with backslash escapes.
std::string IniValue(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
    raw.remove_suffix(1);
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else if (c == ';' && !quoted) {
      break;  // a comment
    } else {
      value += c;
    }
  }
  while (!quoted && !value.empty() && value.back() == ' ') value.pop_back();  // before a comment
  return value;
}

}  // namespace

std::string SavedPortOverrides(const std::filesystem::path& file, std::ostream& warnings) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  if (!std::filesystem::is_regular_file(status) ||
      std::filesystem::file_size(file, ec) > kMaxSettingsBytes || ec) {
    warnings << "radioset: " << file.string()
             << ": not read (not a regular file of at most 1 MiB)\n";
    return {};
  }
  std::ifstream in(file);
  std::string line;
  std::string group;
  std::string overrides;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      group = line.substr(1, line.find(']') == std::string::npos ? 0 : line.find(']') - 1);
      continue;
    }
    if (group != kSavedPortsGroup) continue;
    const size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    const std::string url = eq == std::string::npos ? "" : IniValue(line.substr(eq + 1));
    const int number = PortNumberOf(key);
    if (number <= 0 || key != PortName(number) || !ParseNetworkPort(url)) {
      warnings << "radioset: " << file.string() << ": ignoring \"" << line
               << "\" (expected COM<number>=rfc2217://HOST:PORT or tcp://HOST:PORT)\n";
      continue;
    }
    overrides += (overrides.empty() ? "" : ",") + key + "=" + url;
  }
  return overrides;
}

std::string CombinedOverrides(std::string_view saved, std::string_view environment) {
  return std::string(saved) + "," + std::string(environment);
}

std::vector<PortEntry> SystemPorts(std::ostream& warnings) {
  // On Windows ListPorts reads the registry and takes no notice of the sysfs root.
  return ListPorts("/sys/class/tty",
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
  return DevicePathOf(ports_, number);
}

}  // namespace serial
