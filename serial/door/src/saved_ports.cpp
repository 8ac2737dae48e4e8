// The network ports saved in the window, in the user's settings file: read for the window and the
// command line, written for the window, in the escapes QSettings uses so that the file's other
// groups and what a person wrote there stay readable both ways.
#include "serial/saved_ports.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "durable_file.hpp"
#include "serial/network_port.hpp"
#include "serial/ports.hpp"
#include "serial/schemes.hpp"

namespace serial {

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
  if (const std::string why = WriteDurably(temporary, text); !why.empty()) {
    std::filesystem::remove(temporary, ec);
    return "cannot write " + temporary.string() + ": " + why;
  }
  std::filesystem::rename(temporary, file, ec);
  if (!ec) {
    SyncFolderOf(file);
    return {};
  }
  const std::string why = ec.message();
  std::filesystem::remove(temporary, ec);
  return why;
}

}  // namespace serial
