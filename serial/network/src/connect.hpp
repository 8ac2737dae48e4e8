#pragma once
// Reaching a network port's server: its name looked up within the connect's deadline and the
// cancel, then its addresses tried as RFC 8305 says.
#include <chrono>
#include <string>
#include <vector>

#include "serial/cancel.hpp"
#include "serial/network.hpp"
#include "serial/said.hpp"
#include "socket.hpp"

namespace serial::net {

// "5 s", "2.5 s": a timeout as a reason names it.
Said Seconds(int ms);

// The addresses of a port, looked up on a thread of its own so that the deadline and the cancel
// bound the lookup too (getaddrinfo has neither). Throws CommError (a name that does not resolve,
// a lookup past the deadline) or OpenCancelled.
std::vector<Endpoint> LookUp(const NetworkPort& port, const NetworkTimeouts& timeouts,
                             std::chrono::steady_clock::time_point deadline, CancelHandle cancel);

// A connected, non-blocking TCP socket; throws CommError or OpenCancelled. The addresses are tried
// as RFC 8305 says: the families take turns, the next one starts when the earlier ones failed or
// after the attempt delay while they still try, and the first to connect wins.
Socket Connect(const NetworkPort& port, const NetworkTimeouts& timeouts, CancelHandle cancel);

}  // namespace serial::net
