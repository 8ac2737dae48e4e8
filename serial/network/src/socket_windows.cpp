// Network sockets on Winsock. Winsock cannot wait for a socket and an event at once, so a wait
// is cut in slices and the cancel is looked at between them. A failed connect is read from
// select's exception set: WSAPoll does not report one before Windows 10 2004.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "serial/windows_errors.hpp"
#include "socket.hpp"
#include "wait_windows.hpp"

namespace serial::net {
namespace {

// The Winsock code behind the last errno made here, for its words.
thread_local int lastWsa = 0;

// Also records the code in lastWsa, so a code that falls to EIO here keeps its own words for
// LastConnectWords. The record is per thread: ask on the thread where the call failed.
int ErrnoOf(int wsa) {
  lastWsa = wsa;
  switch (wsa) {
    case WSAEWOULDBLOCK:
      return EAGAIN;
    case WSAEINPROGRESS:
      return EINPROGRESS;
    case WSAEINTR:
      return EINTR;
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return ECONNRESET;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAEHOSTUNREACH:
      return EHOSTUNREACH;
    case WSAEADDRNOTAVAIL:
      return EADDRNOTAVAIL;
    case WSAEAFNOSUPPORT:
      return EAFNOSUPPORT;
    default:
      return EIO;
  }
}

// Winsock refuses socket and resolver calls until WSAStartup has run. call_once makes the first
// caller do it and lets others wait until it is done, so each entry point that may come first can
// call this freely.
void StartSockets() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET Native(Socket s) {
  return static_cast<SOCKET>(s);
}

// A sliced wait whose slice says Ready, Error or Timeout.
template <class Slice>
Waited Sliced(int timeoutMs, CancelHandle cancel, Slice slice) {
  // WaitSliced learns from the callback only whether to stop, so the slice's own answer is kept
  // here. At Done it is Ready or Error, since Timeout is what keeps the wait going.
  Waited w = Waited::Timeout;
  switch (WaitSliced(timeoutMs, cancel, [&](int ms) {
    w = slice(ms);
    return w != Waited::Timeout;
  })) {
    case SlicedEnd::Done:
      return w;
    case SlicedEnd::Cancelled:
      return Waited::Cancelled;
    case SlicedEnd::Timeout:
      break;
  }
  return Waited::Timeout;
}

}  // namespace

// getaddrinfo returns a Winsock code directly, so it is put into words without WSAGetLastError or
// ErrnoOf. error is left as it was when the lookup succeeds.
std::vector<Endpoint> Resolve(const std::string& host, const std::string& service,
                              std::string& error) {
  StartSockets();
  const addrinfo hints = StreamHints<addrinfo>(AF_UNSPEC, SOCK_STREAM, AI_NUMERICSERV);
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    error = WindowsErrorText(static_cast<unsigned long>(rc));
  return TakeEndpoints(found, AF_INET6, ::freeaddrinfo);
}

Socket StartConnect(const Endpoint& e, bool& connected) {
  StartSockets();
  const SOCKET s = ::socket(e.family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    errno = ErrnoOf(::WSAGetLastError());
    return kNoSocket;
  }
  // Set before connect, which would otherwise block until the connection is made or refused and
  // leave no room for a cancel.
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  connected = ::connect(s, reinterpret_cast<const sockaddr*>(e.address.data()),
                        static_cast<int>(e.length)) == 0;
  if (!connected) {
    // Read at once, as closesocket below may replace the thread's last error.
    const int wsa = ::WSAGetLastError();
    // Winsock says WSAEWOULDBLOCK for a connect that has started, where POSIX says EINPROGRESS.
    // Neither is a failure; the socket is returned and connected stays false.
    if (wsa != WSAEWOULDBLOCK && wsa != WSAEINPROGRESS) {
      ::closesocket(s);
      errno = ErrnoOf(wsa);
      return kNoSocket;
    }
  }
  return static_cast<Socket>(s);
}

// Zero means no code has been recorded on this thread. The record is not cleared by a later
// success, so this is meaningful only right after a failure.
std::string LastConnectWords() {
  return lastWsa != 0 ? WindowsErrorText(static_cast<unsigned long>(lastWsa)) : std::string();
}

void CloseSocket(Socket s) {
  ::closesocket(Native(s));
}

int Pollable(Socket s) {
  static_cast<void>(s);
  return -1;
}

void NoDelay(Socket s) {
  const BOOL one = TRUE;
  ::setsockopt(Native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

Waited WaitConnects(std::span<const Socket> sockets, int timeoutMs, CancelHandle cancel,
                    size_t& finished, int& error) {
  return Sliced(timeoutMs, cancel, [&](int ms) {
    // Built anew in each slice, because select overwrites the sets with the sockets that are
    // ready.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (Socket s : sockets) {
      FD_SET(Native(s), &writable);
      FD_SET(Native(s), &failed);
    }
    // select takes microseconds: a slice of 20 ms is 20000.
    timeval wait{0, ms * 1000};
    // Winsock ignores the first argument, which POSIX uses for the highest descriptor.
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready < 0) return Waited::Error;
    for (size_t i = 0; i < sockets.size(); ++i) {
      // The exception set is looked at before the writable one, so a failed connect cannot be
      // taken for a finished one.
      if (FD_ISSET(Native(sockets[i]), &failed)) {
        int err = 0;
        int len = sizeof err;
        ::getsockopt(Native(sockets[i]), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        finished = i;
        // Being in the exception set is already a failure. If SO_ERROR gives no code, ECONNREFUSED
        // stands in, since an error of 0 would tell the caller it is connected.
        error = err != 0 ? ErrnoOf(err) : ECONNREFUSED;
        return Waited::Ready;
      }
      // A connecting socket turns writable once the connection is made.
      if (FD_ISSET(Native(sockets[i]), &writable)) {
        finished = i;
        error = 0;
        return Waited::Ready;
      }
    }
    return Waited::Timeout;
  });
}

namespace {

// The first three codes mean "try later" and not a broken line. Others keep their Windows number
// in the Windows category, so their message is the system's; this path does not go through ErrnoOf
// and leaves lastWsa alone.
IoResult Failure(int wsa) {
  if (wsa == WSAEWOULDBLOCK || wsa == WSAEINTR || wsa == WSAEINPROGRESS) return IoResult::Again();
  return IoResult::Failed(std::error_code(wsa, WindowsErrorCategory()));
}

}  // namespace

IoResult SendSome(Socket s, std::span<const uint8_t> bytes) {
  // No flag is needed against SIGPIPE, which Windows does not have.
  const int n = ::send(Native(s), reinterpret_cast<const char*>(bytes.data()),
                       static_cast<int>(bytes.size()), 0);
  return n >= 0 ? IoResult::Moved(static_cast<size_t>(n)) : Failure(::WSAGetLastError());
}

IoResult Receive(Socket s, std::span<uint8_t> buffer) {
  const int n =
      ::recv(Native(s), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
  if (n > 0) return IoResult::Moved(static_cast<size_t>(n));
  // The error code is asked for only when recv failed; after 0 there is none, the peer has closed.
  return n == 0 ? IoResult::HungUp() : Failure(::WSAGetLastError());
}

Waited WaitSocket(Socket s, bool read, bool write, int timeoutMs, CancelHandle cancel,
                  Sides* sides) {
  return Sliced(timeoutMs, cancel, [&](int ms) {
    WSAPOLLFD p{Native(s), static_cast<short>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0)),
                0};
    const int ready = ::WSAPoll(&p, 1, ms);
    if (ready < 0) return Waited::Error;
    // Lets Sliced go on to the next slice. sides is not touched until a slice finds something, so
    // after a timeout it holds what the caller put there.
    if (ready == 0) return Waited::Timeout;
    if (sides) {
      // As with poll, hang-ups and errors come unasked and are shown as readable, for Receive to
      // report.
      sides->readable = read && (p.revents & (POLLRDNORM | POLLHUP | POLLERR));
      sides->writable = write && (p.revents & POLLWRNORM);
    }
    if (p.revents & POLLNVAL) return Waited::Error;
    // A caller that waits only to write has no read to tell it of the hang-up, so the wait itself
    // must end in Error.
    if (!read && (p.revents & (POLLERR | POLLHUP))) return Waited::Error;
    return Waited::Ready;
  });
}

}  // namespace serial::net
