// The program's environment, the same on either platform once the platform has said what its
// standard error is: the real port list, the standard streams, and backends through the serial
// library's door.
#include <iostream>

#include "platform.hpp"
#include "serial/door.hpp"

namespace cli {

Environment platform::ProgramEnvironment(serial::CancelHandle cancel, bool errIsTerminal,
                                         int terminalColumns) {
  Environment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = errIsTerminal;
  if (terminalColumns > 0) env.terminalColumns = terminalColumns;
  env.cancel = cancel;
  env.in = &std::cin;
  env.dataFolder = platform::DataFolder();
  env.hostName = platform::HostName();
  env.listPorts = [] { return serial::SystemPorts(std::cerr); };
  env.backendFor = [cancel](const std::string& name) {
    return serial::PortBackend([name](int) { return name; }, {}, cancel);
  };
  return env;
}

}  // namespace cli
