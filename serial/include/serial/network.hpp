#pragma once
// Radios behind serial device servers: a port named rfc2217://HOST:PORT speaks the Telnet COM
// port option (RFC 2217), so the line settings travel to the server; tcp://HOST:PORT is a raw
// TCP stream whose line settings are the server's own. HOST is a name, an IPv4 address or
// [IPv6]. rfc2217+tls:// and tcp+tls:// are the same inside TLS, with the server verified and
// the port's TLS options after a '?' (?ca=FILE, ?fingerprint=sha256:HEX, ?cert=FILE&key=FILE).
// All are lines like a tty's behind serial::Line: Read and Write carry the radio's bytes (the
// Telnet and TLS layers removed and added), and each waits on its socket with the cancel.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/backend.hpp"

namespace serial {

enum class NetworkScheme : uint8_t { Rfc2217, RawTcp };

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

struct NetworkPort {
  NetworkScheme scheme = NetworkScheme::Rfc2217;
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

// The network schemes, "rfc2217://, tcp://, …", from the one table of schemes.
std::string SchemeList();

// True for a name that has a scheme ("x://"): it is no device path.
bool IsNetworkName(std::string_view name);
// What is wrong with a name meant as a network port ("did you mean rfc2217://host:4001?", "no
// port number", "port 0 is not 1 to 65535"); "" for a good one and for a name that is no network
// port (a device path, a COM name).
std::string NetworkNameProblem(std::string_view name);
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

// What a scheme's lines can do (Backend::Traits): the one table of schemes answers it.
Backend::Traits NetworkTraits(NetworkScheme scheme);

// A numeric address to try, in place of the system's lookup (tests: a silent first address).
struct NetworkAddress {
  std::string host, port;
};

struct NetworkTimeouts {
  int connectMs = 5000;    // name resolution and connect, every address together
  int negotiateMs = 5000;  // the server's answer to the COM port option
  int settingMs = 3000;    // each line setting's acknowledgement
  // While an address has not connected, the next one starts after this (RFC 8305's
  // connection attempt delay); the first to connect wins.
  int attemptDelayMs = 250;
  // The addresses of a port; the system's lookup when empty.
  std::function<std::vector<NetworkAddress>(const NetworkPort&)> resolve = {};
};

// What a port's name resolves to, as numbers with the port ("127.0.0.1:4001"), within the
// connect's time; none when it does not resolve. Two names of one server share one.
std::vector<std::string> NetworkAddressesOf(const NetworkPort& port,
                                            const NetworkTimeouts& timeouts = {});

// Connects and, for RFC 2217, negotiates and sets the line. Throws CommError (CannotOpen with
// the reason: refused, a name that does not resolve, a server that does not speak RFC 2217, a
// setting the server changed; SetParams for a line setting the server cannot make) and blocks
// the caller for at most the timeouts; the cancel ends it at once with OpenCancelled.
std::unique_ptr<Line> OpenNetworkLine(const NetworkPort& port, const LineSettings& settings,
                                      const NetworkTimeouts& timeouts = {},
                                      CancelHandle cancel = kNoCancel);

// The backend of a port that may be a network port: names with a scheme open a network line,
// anything else goes to the backend for devices.
class NetworkAwareBackend : public Backend {
 public:
  NetworkAwareBackend(std::function<std::string(int)> nameOfPort, std::shared_ptr<Backend> devices,
                      NetworkTimeouts timeouts = {}, CancelHandle cancel = kNoCancel);
  std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) override;
  bool OpensAtOnce(int portNo) const override;
  Traits TraitsOf(int portNo) const override;

 private:
  std::function<std::string(int)> nameOfPort_;
  std::shared_ptr<Backend> devices_;
  NetworkTimeouts timeouts_;
  CancelHandle cancel_;
};

}  // namespace serial
