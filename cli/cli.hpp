#pragma once
// radioset-cli: the radio from scripts and on a provisioning bench. Everything but main() is
// here, so tests run the commands in-process against the in-memory line as well as the program
// against the simulated radio on a pseudo-terminal.
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "serial/ports.hpp"

namespace cli {

// The program's exit codes.
enum Exit : int {
  kDone = 0,
  kDifferences = 1,  // a verify or a diff found differences
  kUsage = 2,
  kNoAnswer = 3,        // the radio did not answer
  kPort = 4,            // the port could not be opened, was lost, or is held by another program
  kRefused = 5,         // a file or a value was refused
  kStationsFailed = 6,  // several stations: at least one unit failed
  kInterrupted = 130,
};

struct Environment {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  bool errIsTerminal = false;  // progress goes to err only then
  int terminalColumns = 80;    // the width of that terminal
  // Raised once the operator asks to stop (Ctrl-C).
  serial::CancelHandle cancel = serial::kNoCancel;
  std::function<std::vector<serial::PortEntry>()> listPorts;
  // The backend that opens a device path (the POSIX tty in the program).
  std::function<std::shared_ptr<serial::Backend>(const std::string& devicePath)> backendFor;
  // Where the operator's scanner types the units' labels (standard input).
  std::istream* in = nullptr;
  // Where the records and their spools live when --records names no file, and the bench's name
  // when --bench gives none.
  std::string dataFolder;
  std::string hostName;
};

// The environment of the program: the real port list and ttys, standard output and error.
Environment SystemEnvironment(serial::CancelHandle cancel);

int Run(const std::vector<std::string>& args, const Environment& env);

}  // namespace cli
