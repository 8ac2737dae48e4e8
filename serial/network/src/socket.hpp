#pragma once
// The few socket calls of the network lines, one file per platform (socket_linux.cpp,
// socket_windows.cpp). Errors come back in errno with POSIX's values on both, and every wait
// ends at its deadline or at once on the cancel.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"

namespace serial::net {

// A POSIX descriptor or a Winsock SOCKET; INVALID_SOCKET is -1 as well.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// One address getaddrinfo gave: the sockaddr's bytes, its length and family.
struct Endpoint {
  std::array<unsigned char, 128> address{};
  size_t length = 0;
  int family = 0;
  bool ipv6 = false;
};

// getaddrinfo's hints for a stream to a numeric service, of any family.
template <class AddrInfo>
AddrInfo StreamHints(int anyFamily, int stream, int numericService) {
  AddrInfo hints{};
  hints.ai_family = anyFamily;
  hints.ai_socktype = stream;
  hints.ai_flags = numericService;
  return hints;
}

// The addresses of a getaddrinfo list, which is freed (POSIX's addrinfo and Winsock's have the
// same fields); inet6 is the platform's AF_INET6.
template <class AddrInfo>
std::vector<Endpoint> TakeEndpoints(AddrInfo* found, int inet6, void (*release)(AddrInfo*)) {
  std::vector<Endpoint> endpoints;
  for (const AddrInfo* a = found; a != nullptr; a = a->ai_next) {
    Endpoint e;
    if (a->ai_addrlen > e.address.size()) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
    std::copy(bytes, bytes + a->ai_addrlen, e.address.begin());
    e.length = a->ai_addrlen;
    e.family = a->ai_family;
    e.ipv6 = a->ai_family == inet6;
    endpoints.push_back(e);
  }
  if (found != nullptr) release(found);
  return endpoints;
}

// Resolves at once or after the system's own wait; "" or the resolver's reason in error.
std::vector<Endpoint> Resolve(const std::string& host, const std::string& service,
                              std::string& error);

// "127.0.0.1:4001", "[0:0:0:0:0:0:0:1]:4001": an address as numbers, with its port. The port
// and the address stand at the same places of a sockaddr on every platform.
inline std::string NumericText(const Endpoint& e) {
  const auto& a = e.address;
  const unsigned port = unsigned{a[2]} << 8 | a[3];
  std::string text;
  if (e.ipv6) {
    char group[8];
    for (size_t i = 8; i < 24; i += 2) {
      std::snprintf(group, sizeof group, "%x", unsigned{a[i]} << 8 | a[i + 1]);
      text += (text.empty() ? "" : ":") + std::string(group);
    }
    text = "[" + text + "]";
  } else {
    for (size_t i = 4; i < 8; ++i) text += (i > 4 ? "." : "") + std::to_string(a[i]);
  }
  return text + ":" + std::to_string(port);
}

// A non-blocking stream socket with a connect started: the socket, or kNoSocket with errno (the
// connect failed at once). connected says it is already done.
Socket StartConnect(const Endpoint& e, bool& connected);
void CloseSocket(Socket s);
// The system's own words for this thread's last failed connect where errno cannot carry them
// (Winsock's codes); "" where errno's words are the system's (POSIX).
std::string LastConnectWords();
// The descriptor to poll for readiness on POSIX; -1 on Windows, where a socket is no descriptor.
int Pollable(Socket s);
// Nagle's delay off.
void NoDelay(Socket s);

enum class Waited : uint8_t { Ready, Timeout, Cancelled, Error };
// Waits for sockets whose connects are under way: Ready when one of them finished, with its
// index in finished and its outcome in error (0: connected; errno otherwise).
Waited WaitConnects(std::span<const Socket> sockets, int timeoutMs, CancelHandle cancel,
                    size_t& finished, int& error);

// Bytes sent (never raises SIGPIPE), Again, or Failed with the system's error.
IoResult SendSome(Socket s, std::span<const uint8_t> bytes);
// Bytes read, Again when nothing yet, HungUp when the peer closed, or Failed. Acknowledges at
// once where the system lets it (TCP_QUICKACK).
IoResult Receive(Socket s, std::span<uint8_t> buffer);
// Which way a socket is ready after a wait.
struct Sides {
  bool readable = false;
  bool writable = false;
};
// Waits up to timeoutMs (< 0: no limit) for the socket to be readable (read) or writable
// (write), or for the cancel (also the device's wake-up). Error: the socket failed, or hung up
// for a writer only; a reader learns of a hang-up from Receive.
Waited WaitSocket(Socket s, bool read, bool write, int timeoutMs, CancelHandle cancel,
                  Sides* sides = nullptr);

}  // namespace serial::net
