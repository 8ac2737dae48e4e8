#include "serial/network.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "serial/errors.hpp"
#include "serial/telnet.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Refuse(const NetworkPort& port, int err, const std::string& reason) {
  throw CommError(CommErrorCode::CannotOpen, err, port.Text(), reason);
}

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// A connected, non-blocking TCP socket without Nagle's delay; throws CommError.
int Connect(const NetworkPort& port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(port.host.c_str(), port.port.c_str(), &hints, &found); rc != 0)
    Refuse(port, 0, std::string("the name does not resolve: ") + ::gai_strerror(rc));
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int lastError = ETIMEDOUT;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      rc = ::poll(&p, 1, MsLeft(deadline)) == 1 ? 0 : -1;
      int err = rc == 0 ? 0 : ETIMEDOUT;
      socklen_t len = sizeof err;
      if (rc == 0) ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        errno = err;
        rc = -1;
      }
    }
    if (rc != 0) {
      lastError = errno;
      ::close(s);
      continue;
    }
    fd = s;
  }
  ::freeaddrinfo(found);
  if (fd < 0) Refuse(port, lastError, {});
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads from the socket and acknowledges at once: a server that sends a radio's answer as the
// bytes trickle in, with Nagle's algorithm on, would otherwise wait for our delayed
// acknowledgement (40 ms on Linux) before each next piece. Linux clears the flag as it goes, so
// it is set again at every read.
ssize_t Receive(int fd, void* buffer, size_t size) {
  const ssize_t n = ::recv(fd, buffer, size, 0);
  const int saved = errno;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  errno = saved;
  return n;
}

// A connected socket to a serial device server: owned, named after its server.
class SocketLine : public Line {
 public:
  SocketLine(int fd, NetworkPort port) : fd_(fd), port_(std::move(port)) {}
  ~SocketLine() override { ::close(fd_); }
  int fd() const override { return fd_; }
  std::string Name() const override { return "the connection to " + port_.Text(); }
  bool NeedsPeriodicSampling() const override { return false; }

 protected:
  int fd_;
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
      const ssize_t n = ::send(fd_, pendingOut_.data(), pendingOut_.size(), MSG_NOSIGNAL);
      if (n > 0) {
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // A server that does not read for a while: wait briefly, never forever.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 1) continue;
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
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, MsLeft(deadline));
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
      ec != std::errc() ||
      end != service.data() + service.size() || number < 1 || number > 65535)
    return std::nullopt;
  p.port = std::to_string(number);
  return p;
}

std::unique_ptr<Line> OpenNetworkLine(const NetworkPort& port, const LineSettings& settings,
                                      const NetworkTimeouts& timeouts) {
  const int fd = Connect(port, timeouts.connectMs);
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
