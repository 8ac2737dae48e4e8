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

std::string OverridesText(const std::vector<PortEntry>& entries) {
  std::string text;
  for (const PortEntry& e : entries) text += (text.empty() ? "" : ",") + e.name + "=" + e.path;
  return text;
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
    const int number = eq == std::string_view::npos ? 0 : EntryPortNumber(item.substr(0, eq));
    const bool exactName = number > 0;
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
               << "\" (expected COM<number>=/absolute/device/path or a network port: "
               << SchemeList() << ")\n";
      continue;
    }
    entries.push_back({number, PortName(number), std::string(path)});
  }
  return entries;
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

namespace {

// The file's lines, or why they cannot be read ("" and no lines when it does not exist).
std::vector<std::string> SettingsLines(const std::filesystem::path& file, std::string& refusal) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  if (!std::filesystem::is_regular_file(status) ||
      std::filesystem::file_size(file, ec) > kMaxSettingsBytes || ec) {
    refusal = "not a regular file of at most 1 MiB";
    return {};
  }
  // A file that is there but cannot be read is no empty file: a save would drop what it holds.
  std::ifstream in(file);
  if (!in) {
    refusal = std::strerror(errno);
    return {};
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) {
    refusal = std::strerror(errno);
    return {};
  }
  return lines;
}

// The group a "[name]" line opens, or nothing for another line.
std::optional<std::string> GroupOf(const std::string& line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  return line.substr(1, close == std::string::npos ? 0 : close - 1);
}

// A value as QSettings writes it: quoted, with backslash escapes, where it could be misread.
std::string IniText(std::string_view value) {
  const bool plain = !value.empty() && value.find_first_of(";,\"\\#") == std::string_view::npos &&
                     value.front() != ' ' && value.back() != ' ';
  if (plain) return std::string(value);
  std::string text = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

}  // namespace

std::string SavedPortOverrides(const std::filesystem::path& file, std::ostream& warnings) {
  std::string refusal;
  const std::vector<std::string> lines = SettingsLines(file, refusal);
  if (!refusal.empty()) {
    warnings << "radioset: " << file.string() << ": not read (" << refusal << ")\n";
    return {};
  }
  std::string group;
  std::vector<PortEntry> saved;
  for (const std::string& line : lines) {
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (const auto opened = GroupOf(line)) {
      group = *opened;
      continue;
    }
    if (group != kSavedPortsGroup) continue;
    const size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    const std::string url = eq == std::string::npos ? "" : IniValue(line.substr(eq + 1));
    const int number = EntryPortNumber(key);
    if (number <= 0 || !ParseNetworkPort(url)) {
      warnings << "radioset: " << file.string() << ": ignoring \"" << line
               << "\" (expected COM<number>= and a network port: " << SchemeList() << ")\n";
      continue;
    }
    saved.push_back({number, PortName(number), url});
  }
  return OverridesText(saved);
}

std::string WriteSavedPorts(const std::filesystem::path& file,
                            const std::vector<PortEntry>& saved) {
  std::string refusal;
  const std::vector<std::string> lines = SettingsLines(file, refusal);
  if (!refusal.empty()) return refusal;
  // The other groups as they stand; ours anew, where it stood or at the end.
  std::string text, group;
  bool written = false;
  const auto ours = [&] {
    text += "[" + std::string(kSavedPortsGroup) + "]\n";
    for (const PortEntry& e : saved) text += e.name + "=" + IniText(e.path) + "\n";
    written = true;
  };
  for (const std::string& line : lines) {
    if (const auto opened = GroupOf(line)) {
      group = *opened;
      if (group == kSavedPortsGroup && !written) ours();
    }
    if (group != kSavedPortsGroup) text += line + "\n";
  }
  if (!written) {
    if (!text.empty() && text != "\n" && text.substr(text.size() - 2) != "\n\n") text += "\n";
    ours();
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return "cannot write " + temporary.string();
    }
  }
  std::filesystem::rename(temporary, file, ec);
  if (!ec) return {};
  const std::string why = ec.message();
  std::filesystem::remove(temporary, ec);
  return why;
}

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
  return DevicePathOf(ports_, number);
}

}  // namespace serial
