#pragma once
// Several provisioning stations at once: a thread and a session (so a client) each, and what
// they share, owned here: the board of the terminal, the report, the one listing of ports.
#include <vector>

#include "session.hpp"

namespace cli {

class StationRun {
 public:
  // Refuses (UsageError) the same port given twice, by name or by the device it names.
  StationRun(const Environment& env, const Options& options, std::vector<serial::PortEntry> ports);
  // Runs every station to its end; the exit code of the whole bench. Throws Refused when the
  // report cannot be opened, or could not keep a unit's line.
  int Run(const ProvisionPlan& plan, records::Store* store);

 private:
  const Environment& env_;
  const Options& o_;
  std::vector<serial::PortEntry> ports_;
};

}  // namespace cli
