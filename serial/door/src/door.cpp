// The door's platform-free half: a port's name picks its line from the table of schemes, or the
// system's serial device (SystemDevices, system_ports_linux.cpp and system_ports_windows.cpp).
#include "serial/door.hpp"

#include "serial/errors.hpp"
#include "serial/schemes.hpp"
#include "serial/system_ports.hpp"

namespace serial {

std::shared_ptr<Backend> PortBackend(std::function<std::string(int)> nameOfPort,
                                     NetworkTimeouts timeouts, CancelHandle cancel) {
  // SystemDevices gets nameOfPort before the next statement moves it away; in the other order it
  // would be handed a moved-from function.
  auto devices = SystemDevices(nameOfPort);
  return std::make_shared<NamedPortBackend>(std::move(nameOfPort), std::move(devices),
                                            std::move(timeouts), cancel);
}

NamedPortBackend::NamedPortBackend(std::function<std::string(int)> nameOfPort,
                                   std::shared_ptr<Backend> devices, NetworkTimeouts timeouts,
                                   CancelHandle cancel)
    : nameOfPort_(std::move(nameOfPort)),
      devices_(std::move(devices)),
      timeouts_(std::move(timeouts)),
      cancel_(cancel) {}

// A number of 0 or less never reaches nameOfPort_. A name with an unknown scheme also counts as
// quick, since Open refuses it without connecting anywhere.
bool NamedPortBackend::OpensAtOnce(int portNo) const {
  if (portNo <= 0) return true;
  const Scheme* scheme = SchemeOfName(nameOfPort_(portNo));
  return scheme == nullptr || scheme->opensAtOnce;
}

// Picks in the same order as Open (scheme row, refusal, devices_), so the traits are those of the
// line Open would give. Change both together. A name that cannot open gets default traits.
Backend::Traits NamedPortBackend::TraitsOf(int portNo) const {
  const std::string name = portNo > 0 ? nameOfPort_(portNo) : std::string();
  if (const Scheme* scheme = SchemeOfName(name)) return scheme->traits;
  if (IsNetworkName(name) || !devices_) return {};  // a scheme there is not: it never opens
  return devices_->TraitsOf(portNo);
}

std::unique_ptr<Line> NamedPortBackend::Open(int portNo, const LineSettings& settings) {
  const std::string name = portNo > 0 ? nameOfPort_(portNo) : std::string();
  if (const Scheme* scheme = SchemeOfName(name))
    return scheme->open(name, settings, timeouts_, cancel_);
  if (IsNetworkName(name) || !devices_) {
    Said problem = ReadPortName(name).problem;
    // Reached for a name without a scheme when devices_ is null: ReadPortName finds nothing wrong
    // with such a name, so the refusal is made here and lists the offered schemes.
    if (problem.empty()) problem = Said(Phrase::NameNotNetworkPort, {Said::Fact(SchemeList())});
    throw CommError(CommErrorCode::CannotOpen, 0, name, std::move(problem));
  }
  return devices_->Open(portNo, settings);
}

}  // namespace serial
