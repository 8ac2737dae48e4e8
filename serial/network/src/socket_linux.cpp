// Network sockets on POSIX.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "poll_posix.hpp"
#include "socket.hpp"

namespace serial::net {

// The service must be a number, since AI_NUMERICSERV forbids a lookup by name. getaddrinfo returns
// its own codes, not errno, hence gai_strerror. error is written only on failure.
std::vector<Endpoint> Resolve(const std::string& host, const std::string& service,
                              std::string& error) {
  const addrinfo hints = StreamHints<addrinfo>(AF_UNSPEC, SOCK_STREAM, AI_NUMERICSERV);
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    error = ::gai_strerror(rc);
  return TakeEndpoints(found, AF_INET6, ::freeaddrinfo);
}

// The socket is non-blocking from its creation, so connect returns at once. EINPROGRESS means it
// is under way and WaitConnects will tell the outcome; the caller owns the socket returned.
Socket StartConnect(const Endpoint& e, bool& connected) {
  const int s = ::socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  connected = ::connect(s, reinterpret_cast<const sockaddr*>(e.address.data()),
                        static_cast<socklen_t>(e.length)) == 0;
  if (!connected && errno != EINPROGRESS) {
    // close may change errno, and the caller needs connect's reason.
    const int saved = errno;
    ::close(s);
    errno = saved;
    return kNoSocket;
  }
  return s;
}

std::string LastConnectWords() {
  return {};
}

void CloseSocket(Socket s) {
  ::close(static_cast<int>(s));
}

int Pollable(Socket s) {
  return static_cast<int>(s);
}

void NoDelay(Socket s) {
  const int one = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Waited WaitConnects(std::span<const Socket> sockets, int timeoutMs, CancelHandle cancel,
                    size_t& finished, int& error) {
  std::vector<pollfd> fds;
  for (Socket s : sockets) fds.push_back({static_cast<int>(s), POLLOUT, 0});
  // The cancel goes last, so fds[i] belongs to sockets[i] and fds.back() is the cancel. Without
  // one (negative) the entry stays but is not counted.
  fds.push_back({cancel, POLLIN, 0});
  const nfds_t count = fds.size() - (cancel >= 0 ? 0 : 1);
  // A negative timeout becomes 0 here, a look without waiting, where WaitSocket passes it on as no
  // limit.
  const int ready = PollMs(fds.data(), count, std::max(timeoutMs, 0));
  if (ready < 0) return Waited::Error;
  // Tested before the sockets, so a cancel wins over a connect that finished at the same moment.
  if (cancel >= 0 && (fds.back().revents & POLLIN)) return Waited::Cancelled;
  for (size_t i = 0; i < sockets.size(); ++i) {
    // poll sets POLLERR and POLLHUP unasked, so any bit means the connect has ended, well or
    // badly. SO_ERROR then says which. Only the first such socket is reported.
    if (fds[i].revents == 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    finished = i;
    error = err;
    return Waited::Ready;
  }
  return Waited::Timeout;
}

IoResult SendSome(Socket s, std::span<const uint8_t> bytes) {
  // May take fewer bytes than offered; the count returned says how many, and the rest is the
  // caller's to send.
  const ssize_t n = ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return n >= 0 ? IoResult::Moved(static_cast<size_t>(n)) : IoResult::FromErrno(errno);
}

// A server that sends a radio's answer as the bytes trickle in, with Nagle's algorithm on, would
// otherwise wait for our delayed acknowledgement (40 ms on Linux) before each next piece. Linux
// clears the flag as it goes, so it is set again at every read.
IoResult Receive(Socket s, std::span<uint8_t> buffer) {
  const ssize_t n = ::recv(static_cast<int>(s), buffer.data(), buffer.size(), 0);
  // Kept because the setsockopt below may overwrite recv's errno.
  const int saved = errno;
  const int one = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  if (n > 0) return IoResult::Moved(static_cast<size_t>(n));
  // On a stream 0 means the peer closed. The buffer must have room, as a read of zero length
  // returns 0 too.
  return n == 0 ? IoResult::HungUp() : IoResult::FromErrno(saved);
}

Waited WaitSocket(Socket s, bool read, bool write, int timeoutMs, CancelHandle cancel,
                  Sides* sides) {
  const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
  // Even with no events asked for, poll reports a hang-up or an error on the socket.
  pollfd fds[2] = {{static_cast<int>(s), events, 0}, {cancel, POLLIN, 0}};
  const int ready = PollMs(fds, cancel >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) return Waited::Error;
  if (sides) {
    // Hang-ups and errors count as readable, so that the caller goes on to Receive and learns the
    // reason there. The sides are filled before the cancel is looked at and so are valid with
    // Cancelled as well.
    sides->readable = read && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    sides->writable = write && (fds[0].revents & POLLOUT);
  }
  if (cancel >= 0 && (fds[1].revents & POLLIN)) return Waited::Cancelled;
  if (ready == 0) return Waited::Timeout;
  // A hang-up is readable (the read says so); for a writer it is the end.
  if (fds[0].revents & POLLNVAL) return Waited::Error;
  // With read set the same bits give Ready, because data may still be waiting ahead of the
  // hang-up.
  if (!read && (fds[0].revents & (POLLHUP | POLLERR))) return Waited::Error;
  return Waited::Ready;
}

}  // namespace serial::net
