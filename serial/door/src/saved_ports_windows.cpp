// Windows: where the user's settings file is (%APPDATA%).
#include <cstdlib>

#include "serial/saved_ports.hpp"

namespace serial {

std::string UserSettingsFileText() {
  return "%APPDATA%\\radioset\\radioset.conf";
}

std::filesystem::path UserSettingsFile() {
  const char* appData = std::getenv("APPDATA");
  return std::filesystem::path(appData != nullptr ? appData : ".") / "radioset" / "radioset.conf";
}

}  // namespace serial
