#pragma once
// Who holds a device open, read from /proc: for the diagnosis of a busy port, and for the open
// itself, which refuses a port another program reads from.
#include <string>
#include <vector>

#include "serial/diagnosis.hpp"

namespace serial {

// The command name of a process ("?" when unknown).
std::string CommandOf(const std::string& procRoot, int pid);

// The processes with a descriptor open on the device. Descriptors of processes that are not ours
// cannot be read by an ordinary user; those are passed over. A process that also holds a
// pseudo-terminal's master is the terminal's other end (a simulated radio): it goes after those
// that use the device, and only there when withMasters.
std::vector<PortDiagnosis::Holder> HoldersOf(const std::string& procRoot, const std::string& device,
                                             bool withMasters = true);

}  // namespace serial
