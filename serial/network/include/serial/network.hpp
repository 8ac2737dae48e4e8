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
#include "serial/network_port.hpp"

namespace serial {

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

// The two kinds of network line, each the open of its rows of the table of schemes. Each
// connects (inside TLS, its files read first and the handshake run); each throws CommError
// (CannotOpen with the reason: refused, a name that does not resolve, a TLS verdict) and blocks
// the caller for at most the timeouts; the cancel ends it at once with OpenCancelled.
// RFC 2217: negotiates the COM port option and sets the line on the server (CannotOpen also for
// a server that does not speak it or changed a setting; SetParams for one it cannot make).
std::unique_ptr<Line> OpenRfc2217Line(const NetworkPort& port, const LineSettings& settings,
                                      const NetworkTimeouts& timeouts = {},
                                      CancelHandle cancel = kNoCancel);
// Raw TCP: the bytes as they are; the server's line settings stand.
std::unique_ptr<Line> OpenRawTcpLine(const NetworkPort& port, const NetworkTimeouts& timeouts = {},
                                     CancelHandle cancel = kNoCancel);

}  // namespace serial
