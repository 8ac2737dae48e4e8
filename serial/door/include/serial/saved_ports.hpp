#pragma once
// The network ports saved in the window (saved_ports.cpp; where the file is: saved_ports_linux.cpp,
// saved_ports_windows.cpp).
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

struct PortEntry;

// Network ports the operator saved in the window, kept with the user's settings: the group
// [NetworkPorts] of $XDG_CONFIG_HOME/radioset/radioset.conf (~/.config when XDG_CONFIG_HOME is
// unset or relative), one key per port ("COM40=rfc2217://rack-3:4001"). One codec, Qt-free,
// reads it for the window and the command line and writes it for the window; it also reads what
// QSettings wrote there (quotes, escapes, comments).
inline constexpr std::string_view kSavedPortsGroup = "NetworkPorts";
std::filesystem::path UserSettingsFile();
// Where that file is, as a user of the platform writes it: "~/.config/radioset/radioset.conf",
// "%APPDATA%\radioset\radioset.conf".
std::string UserSettingsFileText();
// The saved entries in RADIOSET_PORTS' form ("COM40=rfc2217://...,COM41=tcp://..."), so one
// reader checks both. "" when the file is missing; a file that is not regular or is over 1 MiB is
// not read (a warning says so); an entry that is not COM<number>=URL is skipped with a warning.
std::string SavedPortOverrides(const std::filesystem::path& file, std::ostream& warnings);
// Writes the saved entries into the group, keeping the file's other lines, through a new file
// written whole and on the disk, then renamed over the old one: "" or the system's reason.
std::string WriteSavedPorts(const std::filesystem::path& file, const std::vector<PortEntry>& saved);

}  // namespace serial
