#pragma once
// The ports of a Windows machine, from SetupAPI's ports class (ports_windows.cpp).
#include <ostream>
#include <string_view>
#include <vector>

#include "serial/ports.hpp"

namespace serial {

// The COM ports the system has registered, then the overrides, sorted by number.
std::vector<PortEntry> ListComPorts(std::string_view overrides, std::ostream& warnings);

}  // namespace serial
