// Linux: where the user's settings file is (XDG_CONFIG_HOME, else ~/.config).
#include <cstdlib>

#include "serial/saved_ports.hpp"

namespace serial {

std::string UserSettingsFileText() {
  return "~/.config/radioset/radioset.conf";
}

std::filesystem::path UserSettingsFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return base / "radioset" / "radioset.conf";
}

}  // namespace serial
