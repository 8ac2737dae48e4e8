#include "serial/network.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "serial/errors.hpp"
#include "serial/telnet.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

// The few socket calls of the network lines, on POSIX sockets and on Winsock. Errors come back
// in errno, with POSIX's values, on both.
#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;

int ErrnoOf(int wsa) {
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
      return ECONNRESET;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAEHOSTUNREACH:
      return EHOSTUNREACH;
    default:
      return EIO;
  }
}

void StartSockets() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Socket OpenSocket(int family, int type) {
  StartSockets();
  const Socket s = ::socket(family, type, 0);
  if (s == kNoSocket) {
    errno = ErrnoOf(::WSAGetLastError());
    return s;
  }
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  return s;
}

void CloseSocket(Socket s) {
  ::closesocket(s);
}

int ConnectSocket(Socket s, const sockaddr* address, size_t length) {
  if (::connect(s, address, static_cast<int>(length)) == 0) return 0;
  const int wsa = ::WSAGetLastError();
  errno = wsa == WSAEWOULDBLOCK ? EINPROGRESS : ErrnoOf(wsa);
  return -1;
}

// 1 ready, 0 timed out, -1 with errno.
int PollSocket(Socket s, short events, int timeoutMs, short* revents = nullptr) {
  WSAPOLLFD p{s, events, 0};
  const int ready = ::WSAPoll(&p, 1, timeoutMs);
  if (ready < 0) errno = ErrnoOf(::WSAGetLastError());
  if (revents) *revents = p.revents;
  return ready;
}

ssize_t SendSome(Socket s, const uint8_t* bytes, size_t size) {
  const int n = ::send(s, reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
  if (n < 0) errno = ErrnoOf(::WSAGetLastError());
  return n;
}

// Reads what has arrived.
ssize_t Receive(Socket s, void* buffer, size_t size) {
  const int n = ::recv(s, static_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n < 0) errno = ErrnoOf(::WSAGetLastError());
  return n;
}

std::string ResolveError(int rc) {
  return std::to_string(rc);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;

Socket OpenSocket(int family, int type) {
  return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

void CloseSocket(Socket s) {
  ::close(s);
}

int ConnectSocket(Socket s, const sockaddr* address, size_t length) {
  return ::connect(s, address, static_cast<socklen_t>(length));
}

int PollSocket(Socket s, short events, int timeoutMs, short* revents = nullptr) {
  pollfd p{s, events, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (revents) *revents = p.revents;
  return ready;
}

ssize_t SendSome(Socket s, const uint8_t* bytes, size_t size) {
  return ::send(s, bytes, size, MSG_NOSIGNAL);
}

// Reads from the socket and acknowledges at once: a server that sends a radio's answer as the
// bytes trickle in, with Nagle's algorithm on, would otherwise wait for our delayed
// acknowledgement (40 ms on Linux) before each next piece. Linux clears the flag as it goes, so
// it is set again at every read.
ssize_t Receive(Socket s, void* buffer, size_t size) {
  const ssize_t n = ::recv(s, buffer, size, 0);
  const int saved = errno;
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  errno = saved;
  return n;
}

std::string ResolveError(int rc) {
  return ::gai_strerror(rc);
}
#endif

[[noreturn]] void Refuse(const NetworkPort& port, int err, const std::string& reason) {
  throw CommError(CommErrorCode::CannotOpen, err, port.Text(), reason);
}

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// A connected, non-blocking TCP socket without Nagle's delay; throws CommError.
Socket Connect(const NetworkPort& port, int timeoutMs) {
#ifdef _WIN32
  StartSockets();
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(port.host.c_str(), port.port.c_str(), &hints, &found); rc != 0)
    Refuse(port, 0, "the name does not resolve: " + ResolveError(rc));
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int lastError = ETIMEDOUT;
  Socket fd = kNoSocket;
  for (addrinfo* a = found; a != nullptr && fd == kNoSocket; a = a->ai_next) {
    const Socket s = OpenSocket(a->ai_family, a->ai_socktype);
    if (s == kNoSocket) {
      lastError = errno;
      continue;
    }
    int rc = ConnectSocket(s, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      rc = PollSocket(s, POLLOUT, MsLeft(deadline)) == 1 ? 0 : -1;
      int err = rc == 0 ? 0 : ETIMEDOUT;
      socklen_t len = sizeof err;
      if (rc == 0) ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
#ifdef _WIN32
      if (err != 0 && err != ETIMEDOUT) err = ErrnoOf(err);
#endif
      if (err != 0) {
        errno = err;
        rc = -1;
      }
    }
    if (rc != 0) {
      lastError = errno;
      CloseSocket(s);
      continue;
    }
    fd = s;
  }
  ::freeaddrinfo(found);
  if (fd == kNoSocket) Refuse(port, lastError, {});
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return fd;
}

// A connected socket to a serial device server: owned, named after its server.
class SocketLine : public Line {
 public:
  SocketLine(Socket fd, NetworkPort port) : fd_(fd), port_(std::move(port)) {}
  ~SocketLine() override { CloseSocket(fd_); }
#ifdef _WIN32
  int fd() const override {
    return -1;
  }  // a SOCKET is no descriptor: the waits are our own
  ssize_t Read(std::span<uint8_t> buffer) override {
    return Receive(fd_, buffer.data(), buffer.size());
  }
  ssize_t Write(std::span<const uint8_t> bytes) override {
    return SendSome(fd_, bytes.data(), bytes.size());
  }
  // Winsock cannot wait for a socket and an event at once: the wait is cut in slices, and the
  // cancel is looked at between them.
  Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) override {
    const auto deadline = Clock::now() + std::chrono::microseconds(std::max<int64_t>(timeoutUs, 0));
    for (;;) {
      if (cancel != kNoCancel && WaitForCancel(cancel, 0)) return Readiness::Cancelled;
      if (HasBuffered()) return Readiness::Ready;
      short revents = 0;
      const int ready = PollSocket(fd_, POLLRDNORM, std::min(MsLeft(deadline), 50), &revents);
      if (ready > 0) return Readiness::Ready;
      if (ready < 0) return Readiness::HungUp;
      if (Clock::now() >= deadline) return Readiness::Timeout;
    }
  }
  Readiness WaitWritable(int timeoutMs) override {
    short revents = 0;
    const int ready = PollSocket(fd_, POLLWRNORM, timeoutMs, &revents);
    if (ready == 0) return Readiness::Timeout;
    return ready < 0 || (revents & (POLLERR | POLLHUP)) ? Readiness::HungUp : Readiness::Ready;
  }
#else
  int fd() const override {
    return fd_;
  }
#endif
  std::string Name() const override {
    return "the connection to " + port_.Text();
  }
  bool NeedsPeriodicSampling() const override {
    return false;
  }

 protected:
  Socket fd_;
  NetworkPort port_;
};

// Raw TCP: the socket carries the radio's bytes as they are.
class TcpLine : public SocketLine {
 public:
  using SocketLine::SocketLine;
  ssize_t Read(std::span<uint8_t> buffer) override {
    return Receive(fd_, buffer.data(), buffer.size());
  }
  uint32_t SampleEvents() override { return 0; }
  void DiscardOutput() override {}
};

// RFC 2217: the radio's bytes inside a Telnet stream with the COM port option.
class Rfc2217Line : public SocketLine {
 public:
  using SocketLine::SocketLine;
  uint32_t SampleEvents() override { return telnet_.TakeEvents(); }
  void DiscardOutput() override { pendingOut_.clear(); }
  bool HasBuffered() const override { return telnet_.HasData(); }
  int OutputQueued() const override {
    return Line::OutputQueued() + static_cast<int>(pendingOut_.size());
  }

  // Negotiates the option and sets the line; throws CommError.
  void Start(const LineSettings& settings, const NetworkTimeouts& timeouts) {
    timeouts_ = timeouts;
    Send(telnet_.Offer());
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.negotiateMs);
    // Whatever the server sends meanwhile (a banner) is not the radio's.
    if (!PumpUntil(deadline, [&] { return telnet_.ComPortAnswered(); }) ||
        !telnet_.ComPortAccepted())
      Refuse(port_, 0, port_.Text() + " does not speak RFC 2217");
    Apply(settings);
    // Modem lines and a purge: sent, but some servers never confirm them.
    for (const auto& [command, value] : telnet::kStartCommands) Send(telnet_.Set(command, value));
    telnet_.TakeData();
  }

  bool Reconfigure(const LineSettings& settings) override {
    Apply(settings);
    Send(telnet_.Set(telnet::kPurgeData, 3));
    telnet_.TakeData();  // what came at the old settings is not the radio's answer to anything new
    return true;
  }

  ssize_t Read(std::span<uint8_t> buffer) override {
    if (telnet_.HasData()) return static_cast<ssize_t>(telnet_.TakeData(buffer));
    uint8_t raw[4096];
    const ssize_t n = Receive(fd_, raw, std::min(sizeof raw, buffer.size()));
    if (n <= 0) return n;
    Send(telnet_.Feed(std::span<const uint8_t>(raw, static_cast<size_t>(n))));
    if (!telnet_.HasData()) {
      errno = EAGAIN;
      return -1;
    }
    return static_cast<ssize_t>(telnet_.TakeData(buffer));
  }

  ssize_t Write(std::span<const uint8_t> bytes) override {
    // While the server has suspended the flow, wait a little for its resume, then say "later".
    // What arrives meanwhile is kept for Read (HasBuffered tells its reader).
    if (telnet_.Suspended()) {
      try {
        PumpUntil(Clock::now() + std::chrono::milliseconds(100),
                  [&] { return !telnet_.Suspended(); });
      } catch (const CommError&) {
        errno = EPIPE;  // the connection is gone
        return -1;
      }
      if (telnet_.Suspended()) {
        errno = EAGAIN;
        return -1;
      }
    }
    if (!Flush()) return -1;
    if (!pendingOut_.empty()) {
      errno = EAGAIN;
      return -1;
    }
    pendingOut_ = telnet::Escaped(bytes);
    if (!Flush() && errno != EAGAIN) return -1;
    return static_cast<ssize_t>(bytes.size());
  }

 private:
  // Each setting sent and its acknowledgement awaited; a server that sets another value (it
  // clamped the rate) refuses the line.
  void Apply(const LineSettings& settings) {
    for (const telnet::Setting& s : telnet::SettingsOf(settings)) {
      Send(telnet_.Set(s.command, s.value));
      const auto due = Clock::now() + std::chrono::milliseconds(timeouts_.settingMs);
      if (!PumpUntil(due, [&] { return telnet_.Reply(s.command).has_value(); }))
        Refuse(port_, 0, "the server did not confirm the " + std::string(s.what));
      if (*telnet_.Reply(s.command) != s.value)
        Refuse(port_, 0,
               "requested " + s.Said(s.value) + ", the server set " +
                   s.Said(*telnet_.Reply(s.command)));
    }
  }

  // Sends Telnet replies and commands whole: they are a few bytes, and the socket's buffer is
  // empty enough for them unless the server has stopped reading.
  void Send(const std::vector<uint8_t>& bytes) {
    pendingOut_.insert(pendingOut_.end(), bytes.begin(), bytes.end());
    Flush();
  }
  // Writes what the socket takes of pendingOut_; false on an error other than EAGAIN.
  bool Flush() {
    while (!pendingOut_.empty()) {
      const ssize_t n = SendSome(fd_, pendingOut_.data(), pendingOut_.size());
      if (n > 0) {
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // A server that does not read for a while: wait briefly, never forever.
        if (PollSocket(fd_, POLLOUT, 200) == 1) continue;
        errno = EAGAIN;
      }
      return false;
    }
    return true;
  }
  // Reads and answers the server until done() or the deadline; data bytes stay for Read.
  template <class Done>
  bool PumpUntil(Clock::time_point deadline, Done done) {
    while (!done()) {
      const int ready = PollSocket(fd_, POLLIN, MsLeft(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return done();
      uint8_t raw[4096];
      const ssize_t n = Receive(fd_, raw, sizeof raw);
      if (n == 0) Refuse(port_, ECONNRESET, "the server closed the connection");
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        Refuse(port_, errno, {});
      }
      Send(telnet_.Feed(std::span<const uint8_t>(raw, static_cast<size_t>(n))));
    }
    return true;
  }

  NetworkTimeouts timeouts_;
  telnet::Session telnet_;
  std::vector<uint8_t> pendingOut_;
};

}  // namespace

std::string NetworkPort::Text() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

bool KeepsServerSettings(std::string_view name) {
  const auto port = ParseNetworkPort(name);
  return port && port->scheme == NetworkScheme::RawTcp;
}

bool IsNetworkName(std::string_view name) {
  const size_t scheme = name.find("://");
  return scheme != std::string_view::npos && scheme > 0 &&
         name.substr(0, scheme).find('/') == std::string_view::npos;
}

std::optional<NetworkPort> ParseNetworkPort(std::string_view url) {
  NetworkPort p;
  if (url.rfind("rfc2217://", 0) == 0) {
    p.scheme = NetworkScheme::Rfc2217;
    url.remove_prefix(10);
  } else if (url.rfind("tcp://", 0) == 0) {
    p.scheme = NetworkScheme::RawTcp;
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  size_t colon = 0;
  if (!url.empty() && url.front() == '[') {
    const size_t close = url.find(']');
    if (close == std::string_view::npos || close + 1 >= url.size() || url[close + 1] != ':')
      return std::nullopt;
    p.host = std::string(url.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = url.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    p.host = std::string(url.substr(0, colon));
    if (p.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  const std::string_view service = url.substr(colon + 1);
  int number = 0;
  const auto [end, ec] = std::from_chars(service.data(), service.data() + service.size(), number);
  // A host name, an IPv4 address or an IPv6 address (with a zone): nothing that could split a
  // list of ports ("," "=") or a line.
  constexpr std::string_view kHostCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:%";
  if (p.host.empty() || p.host.find_first_not_of(kHostCharacters) != std::string::npos ||
      ec != std::errc() || end != service.data() + service.size() || number < 1 || number > 65535)
    return std::nullopt;
  p.port = std::to_string(number);
  return p;
}

std::unique_ptr<Line> OpenNetworkLine(const NetworkPort& port, const LineSettings& settings,
                                      const NetworkTimeouts& timeouts) {
  const Socket fd = Connect(port, timeouts.connectMs);
  if (port.scheme == NetworkScheme::RawTcp) return std::make_unique<TcpLine>(fd, port);
  auto line = std::make_unique<Rfc2217Line>(fd, port);  // closes the socket if Start throws
  line->Start(settings, timeouts);
  return line;
}

NetworkAwareBackend::NetworkAwareBackend(std::function<std::string(int)> nameOfPort,
                                         std::shared_ptr<Backend> devices, NetworkTimeouts timeouts)
    : nameOfPort_(std::move(nameOfPort)), devices_(std::move(devices)), timeouts_(timeouts) {}

bool NetworkAwareBackend::OpensAtOnce(int portNo) const {
  return portNo <= 0 || !IsNetworkName(nameOfPort_(portNo));
}

std::unique_ptr<Line> NetworkAwareBackend::Open(int portNo, const LineSettings& settings) {
  const std::string name = portNo > 0 ? nameOfPort_(portNo) : std::string();
  if (!IsNetworkName(name)) return devices_->Open(portNo, settings);
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port)
    throw CommError(CommErrorCode::CannotOpen, 0, name,
                    "not a network port (rfc2217://HOST:PORT or tcp://HOST:PORT)");
  return OpenNetworkLine(*port, settings, timeouts_);
}

}  // namespace serial
