// A port's name as an operator or a saved entry gives it: whatever the text, nothing crashes; a
// name that parses comes back from Url() as one that parses to the same port, options and all,
// and a name refused says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "serial/network.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto port = serial::ParseNetworkPort(name);
  const serial::Said problem = serial::NetworkNameProblem(name);
  if (port) {
    if (!problem.empty()) std::abort();
    const auto again = serial::ParseNetworkPort(port->Url());
    if (!again || again->Url() != port->Url() || again->options != port->options ||
        again->host != port->host || again->port != port->port || again->tls != port->tls)
      std::abort();
  } else if (serial::IsNetworkName(name) && problem.empty()) {
    std::abort();
  }
  return 0;
}
