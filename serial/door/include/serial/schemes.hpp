#pragma once
// The kinds of line a port's name opens besides the system's serial devices, one row each in the
// library's one table (schemes.cpp): its prefix, what follows it, its help, what its lines can
// do, how its names are read and how its lines are opened. The window, the command line, their
// help and the shell's completion list the schemes from here; a new kind of line is a row there
// and its line's file.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "serial/network.hpp"
#include "serial/network_port.hpp"
#include "serial/said.hpp"

namespace serial {

struct PortNameFacts;

struct Scheme {
  // Opens a line of this scheme by its whole name; throws CommError (CannotOpen with what is
  // wrong with the name, or why it did not open) or OpenCancelled.
  using Open = std::unique_ptr<Line> (*)(std::string_view name, const LineSettings& settings,
                                         const NetworkTimeouts& timeouts, CancelHandle cancel);

  std::string_view prefix;   // "rfc2217://", lower case; a name's scheme matches in any case
  std::string_view form;     // what follows the prefix: "HOST:PORT"
  std::string_view about;    // one line of help: "RFC 2217: the line settings go to the server"
  bool network = false;      // a server's line: NetworkPort's grammar, TLS's options with tls
  bool tls = false;          // inside TLS, with the TLS options after a '?'
  bool offered = false;      // listed to users (a line in memory is for tests)
  Backend::Traits traits;    // what its lines can do
  bool opensAtOnce = false;  // false: an open may take a while (a connect), off the caller's thread
  Open open = nullptr;
  // The scheme's grammar: reads a name of this row into facts (where it points, how the library
  // writes it, what is wrong with it), and the keys under which two of its names are one port.
  using Read = void (*)(const Scheme& row, std::string_view name, PortNameFacts& facts);
  using Identities = std::vector<std::string> (*)(std::string_view name);
  Read read = nullptr;
  Identities identities = nullptr;
  std::string Usage() const { return std::string(prefix) + std::string(form); }
};

// Every row, in the order the help lists them.
std::span<const Scheme> Schemes();
// The row a name starts with (its scheme in any case), or none: a system device's name.
const Scheme* SchemeOfName(std::string_view name);
// The network row, with or without TLS, whose lines set the line settings (RFC 2217's) or keep
// the server's (raw TCP's): a caller asks by what the line does, not by its protocol.
const Scheme& NetworkSchemeRow(bool setsLineSettings, bool tls);
// The prefix through which a port's server takes line settings, as a raw TCP port's refusals
// advise it: rfc2217:// outside TLS, rfc2217+tls:// for a port inside it.
std::string_view LineSettingPrefix(std::string_view name);
// What a port that keeps its server's line settings answers a detection (which tries other
// settings) or a change of the radio's serial line (which the port could not follow), with the
// advice of LineSettingPrefix: the window and the command line say the same.
enum class KeptLine : uint8_t { Detect, Change };
Said KeptLineRefusal(KeptLine asked, std::string_view name);
// The scheme a new network port starts with in an editor.
const Scheme& DefaultScheme();
// The offered schemes, "rfc2217://, tcp://, …": all, those outside TLS or those inside, joined by
// `last` before the last one ("rfc2217+tls:// or tcp+tls://"), each with its form if asked
// ("rfc2217://HOST:PORT or tcp://HOST:PORT").
enum class SchemeSet : uint8_t { Offered, Plain, Tls };
std::string SchemeList(SchemeSet set = SchemeSet::Offered, std::string_view last = ", ",
                       bool withForm = false);

// A port's name as the library reads it.
struct PortNameFacts {
  const Scheme* scheme = nullptr;     // none: the system's serial device of that name
  Said problem;                       // what is wrong with a scheme's name; nothing for a good one
  NameFault fault = NameFault::None;  // the problem's kind
  std::string where;                  // a network port's "HOST:PORT" ("[::1]:4001"), a loop's NAME
  std::string canonical;              // the name as the library writes it (a network port's Url())
  std::optional<TlsOptions> tls;      // a good TLS port's options
  bool HasScheme() const { return scheme != nullptr; }
  bool GoodNetworkPort() const { return scheme && scheme->network && problem.empty(); }
};
// Reads a name: a scheme's own ("rfc2217://…", "loop://…"), an unknown scheme's ("x://…", with
// the problem naming the schemes there are) or a system device's (no scheme, no problem).
PortNameFacts ReadPortName(std::string_view name);

// The keys under which two names are one port, so that a port given twice is seen: a network
// port's addresses (its HOST:PORT when the name does not resolve), a device's real path.
std::vector<std::string> PortIdentities(std::string_view name);

}  // namespace serial
