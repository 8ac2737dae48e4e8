#pragma once
// The name of a network port: rfc2217://HOST:PORT, tcp://HOST:PORT and the same inside TLS
// (rfc2217+tls://, tcp+tls://) with the port's TLS options after a '?'. HOST is a name, an IPv4
// address or [IPv6]. The grammar and the four prefixes are here (network_port.cpp); the door's
// table of schemes (schemes.hpp) lists them beside the other kinds of line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/said.hpp"

namespace serial {

// The network ports' prefixes, in the order help lists them: a line that sets the line settings
// on the server (RFC 2217's COM port option) or keeps the server's own (raw TCP), each outside and
// inside TLS.
struct NetworkSchemeName {
  bool setsLineSettings;
  bool tls;
  std::string_view prefix;  // lower case; a name's prefix matches in any case
};
inline constexpr NetworkSchemeName kNetworkSchemeNames[] = {
    {true, false, "rfc2217://"},
    {false, false, "tcp://"},
    {true, true, "rfc2217+tls://"},
    {false, true, "tcp+tls://"},
};
// What follows a network port's prefix.
inline constexpr std::string_view kNetworkForm = "HOST:PORT";
constexpr std::string_view NetworkPrefix(bool setsLineSettings, bool tls) {
  for (const NetworkSchemeName& n : kNetworkSchemeNames) {
    if (n.setsLineSettings == setsLineSettings && n.tls == tls) return n.prefix;
  }
  return kNetworkSchemeNames[0].prefix;  // each kind of line has a prefix with and without TLS
}
// Whether a name starts with a prefix (lower case) in any case: "RFC2217://" is "rfc2217://".
bool StartsWithFolded(std::string_view name, std::string_view prefix);

// How the server of a TLS port is verified, and the client's own certificate. Without ca and
// fingerprint the system's trusted roots verify it; a fingerprint trusts that one certificate and
// nothing else (a self-signed server's), in place of the chain and name checks.
struct TlsOptions {
  std::string ca;  // a PEM file of the CAs to trust for this port, in place of the system's
  std::string fingerprint;  // "sha256:AB:CD:…" (NormalFingerprint's form)
  std::string cert, key;    // PEM files: a client certificate (and its chain) and its key
  std::string keypass;      // a file whose first line is the key's passphrase (an encrypted key)
  // The passphrase itself, as the window asked for it: kept in memory, never in the port's name.
  std::string passphrase;
  bool Empty() const {
    return ca.empty() && fingerprint.empty() && cert.empty() && key.empty() && keypass.empty();
  }
  bool operator==(const TlsOptions&) const = default;
};

// The TLS options' keys, as a port's name writes them after its '?', in the order it writes them:
// the one list of them. The form is what the value is ("FILE"); together, a key written with the
// one before it ("cert=FILE&key=FILE").
struct TlsOptionKey {
  std::string_view key;
  std::string_view form;
  std::string TlsOptions::*field;
  bool together = false;
};
inline constexpr TlsOptionKey kTlsOptionKeys[] = {
    {"ca", "FILE", &TlsOptions::ca},
    {"fingerprint", "sha256:HEX", &TlsOptions::fingerprint},
    {"cert", "FILE", &TlsOptions::cert},
    {"key", "FILE", &TlsOptions::key, true},
    {"keypass", "FILE", &TlsOptions::keypass},
};
// The keys as usage shows them: "ca=FILE, fingerprint=sha256:HEX, cert=FILE&key=FILE, …", the
// groups joined by between.
std::string TlsOptionsUsage(std::string_view between = ", ");

// The rules a TLS port's options keep together: the first one broken, for each caller to word in
// its own names (the port's keys, a command line's options).
enum class TlsOptionsFault : uint8_t {
  None,
  CertWithoutKey,     // cert and key go together
  CaAndFingerprint,   // a fingerprint trusts one certificate in place of any CA
  KeypassWithoutKey,  // a keypass is a key's passphrase
};
TlsOptionsFault BrokenTlsRule(const TlsOptions& options);

struct NetworkPort {
  // RFC 2217: the line settings go to the server; false: raw TCP, the server's own stand.
  bool setsLineSettings = true;
  bool tls = false;
  std::string host;          // without the brackets of an IPv6 address
  std::string port;          // the service, decimal
  TlsOptions options;        // only with tls
  std::string Text() const;  // "HOST:PORT" ("[::1]:4001")
  // "rfc2217://HOST:PORT", "tcp+tls://HOST:PORT?fingerprint=sha256:…": the options' values
  // percent-encoded where they hold what would split a name or a list (% & = , ? # blanks).
  std::string Url() const;
};

// "sha256:AB:CD:…" (upper case, colons) from 64 hex digits in either case, colons allowed, as
// pasted: bare, after "sha256:", or openssl's whole line ("sha256 Fingerprint=…"); nothing for
// anything else.
std::optional<std::string> NormalFingerprint(std::string_view text);

// An encrypted client key's passphrase for a port (its Url()), kept in this process's memory
// only, as the window asked for it; "" forgets it. A TLS open of that port uses it when the port
// names no keypass file.
void KeepPassphrase(const std::string& url, std::string passphrase);
std::string KeptPassphrase(const std::string& url);

// True for a name that has a scheme ("x://"): it is no device path.
bool IsNetworkName(std::string_view name);
// What is wrong with a name meant as a network port ("did you mean rfc2217://host:4001?", "no
// port number", "port 0 is not 1 to 65535"); "" for a good one and for a name that is no network
// port (a device path, a COM name). With fault, what kind of fault it is, for a caller that says
// it in its own words.
enum class NameFault : uint8_t { None, NoPortNumber, Other };
Said NetworkNameProblem(std::string_view name, NameFault* fault = nullptr);
// rfc2217://HOST:PORT or tcp://HOST:PORT, with +tls and its options; nothing for anything else (a
// port of 0 or over 65535, no host, another scheme, an unknown or malformed option).
std::optional<NetworkPort> ParseNetworkPort(std::string_view url);

// The name of a TLS network port that trusts exactly the certificate with this fingerprint, in
// place of any CA file, its other options kept; nothing when the name is no TLS network port.
std::optional<std::string> PinnedPortName(std::string_view name, const std::string& fingerprint);

// The name of a TLS network port with options given beside it (a command line's) added to its
// own; an option it already carries with another value is a clash, named by its key ("ca",
// "fingerprint", "cert", "key", "keypass") with the port's own value.
struct TlsOptionsAdded {
  std::string name;        // the port's name with the options, when nothing clashed
  std::string clash, own;  // the clashing option's key and the port's own value
  bool tlsPort = true;     // false: the name is no TLS network port, nothing was added
};
TlsOptionsAdded WithTlsOptions(std::string_view name, const TlsOptions& given);

}  // namespace serial
