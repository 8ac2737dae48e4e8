// The one table of schemes: every kind of line a port's name may open besides the system's
// serial devices, each row's prefix and grammar its room's (network_port.hpp, loop.hpp).
#include "serial/schemes.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "serial/errors.hpp"
#include "serial/loop.hpp"
#include "serial/network.hpp"

namespace serial {
namespace {

// Through a serial device server a detect's answer also crosses the network and the server's
// own buffering: a late answer would be taken for the next step's.
constexpr int kNetworkScanMarginMs = 60;

// A network port by its own grammar, or the problem with its name.
NetworkPort NetworkPortOf(std::string_view name) {
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port)
    throw CommError(CommErrorCode::CannotOpen, 0, std::string(name), ReadPortName(name).problem);
  return *port;
}

std::unique_ptr<Line> OpenRfc2217(std::string_view name, const LineSettings& settings,
                                  const NetworkTimeouts& timeouts, CancelHandle cancel) {
  return OpenRfc2217Line(NetworkPortOf(name), settings, timeouts, cancel);
}

std::unique_ptr<Line> OpenRawTcp(std::string_view name, const LineSettings&,
                                 const NetworkTimeouts& timeouts, CancelHandle cancel) {
  return OpenRawTcpLine(NetworkPortOf(name), timeouts, cancel);
}

std::unique_ptr<Line> OpenLoop(std::string_view name, const LineSettings& settings,
                               const NetworkTimeouts&, CancelHandle) {
  return OpenLoopLine(name.substr(kLoopPrefix.size()), settings);
}

// A network port's name by its own grammar (network_port.hpp).
void ReadNetworkName(const Scheme& row, std::string_view name, PortNameFacts& facts) {
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port) {
    facts.problem = NetworkNameProblem(name, &facts.fault);
    if (facts.problem.empty()) {
      facts.problem = Said(Phrase::NameNotOfRow, {Said::Fact(row.Usage())});
      facts.fault = NameFault::Other;
    }
    facts.canonical = std::string(name);
    return;
  }
  facts.where = port->Text();
  facts.canonical = port->Url();
  if (port->tls) facts.tls = port->options;
}

// A server's addresses (its HOST:PORT when the name does not resolve); a name that is no port
// is its own key.
std::vector<std::string> NetworkIdentities(std::string_view name) {
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port) return {std::string(name)};
  std::vector<std::string> keys = NetworkAddressesOf(*port);
  if (keys.empty()) keys = {port->Text()};
  return keys;
}

// A line in memory: its NAME after the prefix, which must not be empty.
void ReadLoopName(const Scheme& row, std::string_view name, PortNameFacts& facts) {
  facts.where = std::string(name.substr(row.prefix.size()));
  facts.canonical = std::string(row.prefix) + facts.where;
  if (facts.where.empty()) {
    facts.problem = Said(Phrase::NameNoLoopName, {Said::Fact(row.Usage())});
    facts.fault = NameFault::Other;
  }
}

std::vector<std::string> LoopIdentities(std::string_view name) {
  return {std::string(name)};
}

// A line in memory carries every setting, as a serial device.
constexpr Backend::Traits kLoopTraits{};
constexpr Backend::Traits kRfc2217Traits{.setsLineSettings = true,
                                         .scanMarginMs = kNetworkScanMarginMs};
constexpr Backend::Traits kRawTcpTraits{.setsLineSettings = false,
                                        .scanMarginMs = kNetworkScanMarginMs};

constexpr Scheme kSchemes[] = {
    {.prefix = NetworkPrefix(true, false),
     .form = kNetworkForm,
     .about = "RFC 2217: the line settings go to the server",
     .network = true,
     .offered = true,
     .traits = kRfc2217Traits,
     .open = OpenRfc2217,
     .read = ReadNetworkName,
     .identities = NetworkIdentities},
    {.prefix = NetworkPrefix(false, false),
     .form = kNetworkForm,
     .about = "raw TCP: the server's line settings stand",
     .network = true,
     .offered = true,
     .traits = kRawTcpTraits,
     .open = OpenRawTcp,
     .read = ReadNetworkName,
     .identities = NetworkIdentities},
    {.prefix = NetworkPrefix(true, true),
     .form = kNetworkForm,
     .about = "RFC 2217 inside TLS",
     .network = true,
     .tls = true,
     .offered = true,
     .traits = kRfc2217Traits,
     .open = OpenRfc2217,
     .read = ReadNetworkName,
     .identities = NetworkIdentities},
    {.prefix = NetworkPrefix(false, true),
     .form = kNetworkForm,
     .about = "raw TCP inside TLS",
     .network = true,
     .tls = true,
     .offered = true,
     .traits = kRawTcpTraits,
     .open = OpenRawTcp,
     .read = ReadNetworkName,
     .identities = NetworkIdentities},
    {.prefix = kLoopPrefix,
     .form = "NAME",
     .about = "a line in memory to a far end this program holds (tests)",
     .traits = kLoopTraits,
     .opensAtOnce = true,
     .open = OpenLoop,
     .read = ReadLoopName,
     .identities = LoopIdentities},
};

}  // namespace

std::span<const Scheme> Schemes() {
  return kSchemes;
}

const Scheme* SchemeOfName(std::string_view name) {
  const Scheme* found = nullptr;  // the longest prefix: "rfc2217+tls://" over none shorter
  for (const Scheme& s : kSchemes) {
    if (StartsWithFolded(name, s.prefix) && (!found || s.prefix.size() > found->prefix.size()))
      found = &s;
  }
  return found;
}

const Scheme& NetworkSchemeRow(bool setsLineSettings, bool tls) {
  for (const Scheme& s : kSchemes) {
    if (s.network && s.traits.setsLineSettings == setsLineSettings && s.tls == tls) return s;
  }
  return kSchemes[0];  // every protocol has a row with and without TLS
}

std::string_view LineSettingPrefix(std::string_view name) {
  const Scheme* scheme = SchemeOfName(name);
  return NetworkSchemeRow(true, scheme != nullptr && scheme->tls).prefix;
}

Said KeptLineRefusal(KeptLine asked, std::string_view name) {
  return Said(asked == KeptLine::Detect ? Phrase::KeptLineDetect : Phrase::KeptLineChange,
              {Said::Fact(std::string(LineSettingPrefix(name)))});
}

const Scheme& DefaultScheme() {
  return kSchemes[0];
}

std::string SchemeList(SchemeSet set, std::string_view last, bool withForm) {
  std::vector<std::string> names;
  for (const Scheme& s : kSchemes) {
    if (s.offered && (set == SchemeSet::Offered || s.tls == (set == SchemeSet::Tls)))
      names.push_back(withForm ? s.Usage() : std::string(s.prefix));
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? last : std::string_view(", ");
    list += names[i];
  }
  return list;
}

PortNameFacts ReadPortName(std::string_view name) {
  PortNameFacts facts;
  facts.scheme = SchemeOfName(name);
  if (facts.scheme == nullptr) {
    facts.problem = NetworkNameProblem(name, &facts.fault);  // "" for a device's name
    facts.canonical = std::string(name);
    return facts;
  }
  facts.scheme->read(*facts.scheme, name, facts);
  return facts;
}

std::vector<std::string> PortIdentities(std::string_view name) {
  std::vector<std::string> keys;
  if (const Scheme* row = SchemeOfName(name)) {
    keys = row->identities(name);
  } else {
    std::error_code ec;
    const auto real = std::filesystem::canonical(std::filesystem::path(name), ec);
    keys = {ec ? std::string(name) : real.string()};
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace serial
