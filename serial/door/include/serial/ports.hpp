#pragma once
// The machine's port list: the system's serial devices (system_ports.hpp), to which
// RADIOSET_PORTS ("COM9=/dev/pts/4,COM12=/dev/serial/by-id/...") and the saved network ports add
// or replace entries.
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "serial/saved_ports.hpp"
#include "serial/system_ports.hpp"

namespace serial {

// Entries of RADIOSET_PORTS. A malformed entry is skipped with one line on warnings.
std::vector<PortEntry> ParsePortOverrides(std::string_view overrides, std::ostream& warnings);

// The ports with the overrides applied (an entry of the same number replaced), sorted by number.
std::vector<PortEntry> OverlayPorts(std::vector<PortEntry> ports, std::string_view overrides,
                                    std::ostream& warnings);

// The number a new network port takes: the first from COM40 (above the local devices' numbers
// one is likely to have) that no port in taken has.
int FirstFreeNetworkNumber(const std::vector<int>& taken);
// Entries in RADIOSET_PORTS' form: "COM40=rfc2217://...,COM41=tcp://...".
std::string OverridesText(const std::vector<PortEntry>& entries);

// The environment's RADIOSET_PORTS ("" when unset).
std::string PortOverridesFromEnvironment();
// What is added to the devices: the saved entries, then RADIOSET_PORTS (which replaces them).
std::string CombinedOverrides(std::string_view saved, std::string_view environment);

// The machine's ports: the system's serial devices (ListSystemPorts) plus the saved network
// ports and RADIOSET_PORTS.
std::vector<PortEntry> SystemPorts(std::ostream& warnings);

// The system's serial devices (never opened: an open raises DTR and RTS, which can key a radio),
// then the overrides (RADIOSET_PORTS' form), sorted by number; PortsWhenNone when none.
std::vector<PortEntry> ListSystemPorts(const PortSource& source, std::string_view overrides,
                                       std::ostream& warnings);

}  // namespace serial
