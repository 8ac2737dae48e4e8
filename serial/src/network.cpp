// The network lines: the table of schemes, a connect that tries every address of a name, and
// the raw TCP and RFC 2217 lines over the platform's sockets (socket.hpp).
#include "serial/network.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "deadline.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "serial/loop.hpp"
#include "serial/telnet.hpp"
#include "socket.hpp"
#include "stream.hpp"
#include "system_devices.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;
using net::Socket;
using net::Waited;

// The schemes of network ports: a new scheme is one row here and its line below.
struct SchemeRow {
  std::string_view prefix;
  NetworkScheme scheme;
  bool tls;
  Backend::Traits traits;
};
// Through a serial device server a detect's answer also crosses the network and the server's
// own buffering: a late answer would be taken for the next step's.
constexpr int kNetworkScanMarginMs = 60;
constexpr SchemeRow kSchemes[] = {
    {"rfc2217://", NetworkScheme::Rfc2217, false, {true, kNetworkScanMarginMs}},
    {"tcp://", NetworkScheme::RawTcp, false, {false, kNetworkScanMarginMs}},
    {"rfc2217+tls://", NetworkScheme::Rfc2217, true, {true, kNetworkScanMarginMs}},
    {"tcp+tls://", NetworkScheme::RawTcp, true, {false, kNetworkScanMarginMs}},
};

std::string Seconds(int ms) {
  return std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "") +
         " s";
}

// The addresses of a port, looked up on a thread of its own so that the deadline and the cancel
// bound the lookup too (getaddrinfo has neither). A lookup still running then is left to finish
// alone; it touches nothing but its own state.
std::vector<net::Endpoint> Lookup(const NetworkPort& port, const NetworkTimeouts& timeouts,
                                  Clock::time_point deadline, CancelHandle cancel) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<net::Endpoint> endpoints;
    std::string error;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, port, resolve = timeouts.resolve] {
    std::vector<net::Endpoint> endpoints;
    std::string error;
    if (resolve) {
      for (const NetworkAddress& a : resolve(port)) {
        std::vector<net::Endpoint> one = net::Resolve(a.host, a.port, error);
        endpoints.insert(endpoints.end(), one.begin(), one.end());
      }
    } else {
      endpoints = net::Resolve(port.host, port.port, error);
    }
    std::lock_guard lock(shared->mutex);
    shared->endpoints = std::move(endpoints);
    shared->error = std::move(error);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  for (;;) {
    const auto slice = std::min(Clock::now() + std::chrono::milliseconds(10), deadline);
    if (shared->done.wait_until(lock, slice, [&] { return shared->finished; })) break;
    if (WaitForCancel(cancel, 0)) throw OpenCancelled();
    if (Clock::now() >= deadline)
      RefuseOpen(port, ETIMEDOUT, "the name lookup took longer than " + Seconds(timeouts.connectMs),
                 NetworkFailure::TimedOut);
  }
  if (shared->endpoints.empty())
    RefuseOpen(port, 0,
               "the name does not resolve" + (shared->error.empty() ? "" : ": " + shared->error),
               NetworkFailure::NoSuchName);
  return shared->endpoints;
}

// RFC 8305's order: the families take turns, starting with the first address's.
std::vector<net::Endpoint> Interleaved(const std::vector<net::Endpoint>& endpoints) {
  std::vector<net::Endpoint> first, other, out;
  const bool firstIs6 = endpoints.front().ipv6;
  for (const net::Endpoint& e : endpoints) (e.ipv6 == firstIs6 ? first : other).push_back(e);
  for (size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

// A connected, non-blocking TCP socket without Nagle's delay; throws CommError or
// OpenCancelled. The addresses are tried as RFC 8305 says: the next one starts when the earlier
// ones failed or after the attempt delay while they still try, and the first to connect wins.
Socket Connect(const NetworkPort& port, const NetworkTimeouts& timeouts, CancelHandle cancel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
  const std::vector<net::Endpoint> endpoints =
      Interleaved(Lookup(port, timeouts, deadline, cancel));
  std::vector<Socket> trying;
  const auto closeAll = [&] {
    for (Socket s : trying) net::CloseSocket(s);
    trying.clear();
  };
  size_t next = 0;
  int lastError = ETIMEDOUT;
  std::string lastWords;
  auto nextStart = Clock::now();
  for (;;) {
    if (next < endpoints.size() && (trying.empty() || Clock::now() >= nextStart)) {
      bool connected = false;
      const Socket s = net::StartConnect(endpoints[next++], connected);
      if (s == net::kNoSocket) {
        lastError = errno;
        lastWords = net::LastConnectWords();
        continue;  // failed at once: the next address without delay
      }
      if (connected) {
        closeAll();
        return s;
      }
      trying.push_back(s);
      nextStart = Clock::now() + std::chrono::milliseconds(timeouts.attemptDelayMs);
    }
    if (trying.empty()) {
      if (next < endpoints.size()) continue;
      RefuseOpen(port, lastError, lastWords,
                 lastError == ECONNREFUSED ? NetworkFailure::Refused
                 : lastError == ETIMEDOUT  ? NetworkFailure::TimedOut
                                           : NetworkFailure::None);
    }
    if (Clock::now() >= deadline) {
      closeAll();
      RefuseOpen(port, ETIMEDOUT, "no connection within " + Seconds(timeouts.connectMs),
                 NetworkFailure::TimedOut);
    }
    const auto until = next < endpoints.size() ? std::min(nextStart, deadline) : deadline;
    size_t finished = 0;
    int error = 0;
    const Waited w = net::WaitConnects(trying, MsUntil(until), cancel, finished, error);
    if (w == Waited::Cancelled) {
      closeAll();
      throw OpenCancelled();
    }
    if (w != Waited::Ready) continue;
    const Socket s = trying[finished];
    trying.erase(trying.begin() + static_cast<long>(finished));
    if (error == 0) {
      closeAll();
      return s;
    }
    net::CloseSocket(s);
    lastError = error;
    lastWords = net::LastConnectWords();
    nextStart = Clock::now();  // a failure starts the next address at once
  }
}

// A connection to a serial device server, plain or inside TLS: owned, named after its server.
class SocketLine : public Line {
 public:
  SocketLine(std::unique_ptr<net::Stream> stream, NetworkPort port)
      : stream_(std::move(stream)), port_(std::move(port)) {}
  IoResult Read(std::span<uint8_t> buffer) override { return stream_->Receive(buffer); }
  IoResult Write(std::span<const uint8_t> bytes) override { return stream_->Send(bytes); }
  int OutputQueued() const override { return static_cast<int>(Unsent()); }
  size_t Unsent() const override { return stream_->Unsent(); }
  bool HasBuffered() const override { return stream_->HasBuffered(); }
  Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) override {
    if (HasBuffered()) return WaitForCancel(cancel, 0) ? Readiness::Cancelled : Readiness::Ready;
    const int ms = static_cast<int>((std::max<int64_t>(timeoutUs, 0) + 999) / 1000);
    return Said(stream_->Wait(true, false, ms, cancel));
  }
  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override {
    return Said(stream_->Wait(false, true, timeoutMs, cancel));
  }
  Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) override {
    Ready r;
    if (HasBuffered()) timeoutMs = 0;
    net::Sides sides;
    const Waited w = stream_->Wait(true, forWriting, timeoutMs, wake, &sides);
    r.woken = w == Waited::Cancelled;
    r.failed = w == Waited::Error && !sides.readable;
    r.readable = HasBuffered() || sides.readable;
    r.writable = sides.writable;
    return r;
  }
  std::string Name() const override { return "the connection to " + port_.Text(); }
  bool NeedsPeriodicSampling() const override { return false; }

 protected:
  static Readiness Said(Waited w) {
    switch (w) {
      case Waited::Ready:
        return Readiness::Ready;
      case Waited::Timeout:
        return Readiness::Timeout;
      case Waited::Cancelled:
        return Readiness::Cancelled;
      case Waited::Error:
        break;
    }
    return Readiness::HungUp;
  }

  std::unique_ptr<net::Stream> stream_;
  NetworkPort port_;
};

// Raw TCP: the socket carries the radio's bytes as they are. A server whose first bytes are Telnet
// negotiation (IAC and an option verb) speaks RFC 2217, and the line says so.
class TcpLine : public SocketLine {
 public:
  using SocketLine::SocketLine;
  IoResult Read(std::span<uint8_t> buffer) override {
    const IoResult got = SocketLine::Read(buffer);
    if (got.moved() && !sawData_) {
      sawData_ = true;
      telnet_ = got.bytes >= 2 && buffer[0] == telnet::kIac && buffer[1] >= telnet::kWill;
    }
    return got;
  }
  std::string Noticed() const override {
    if (!telnet_) return {};
    NetworkPort asTelnet = port_;
    asTelnet.scheme = NetworkScheme::Rfc2217;  // and TLS, its options, as given
    return "this server speaks RFC 2217: use " + asTelnet.Url();
  }
  uint32_t SampleEvents() override { return 0; }
  void DiscardOutput() override {}

 private:
  bool sawData_ = false;
  bool telnet_ = false;
};

// RFC 2217: the radio's bytes inside a Telnet stream with the COM port option. Nothing here
// blocks but the open and a reconfiguration, which wait for the server's answers; a write that
// the socket or the server's flow control will not take now says "later" (EAGAIN), and
// WaitWritable waits for it.
// Whether the server at the port answers a TLS ClientHello as TLS servers do: with a handshake
// record or an alert. Asked on a connection of its own once an RFC 2217 negotiation met a server
// that closed without a word, as a TLS server does with Telnet bytes.
bool SpeaksTls(const NetworkPort& port, const NetworkTimeouts& timeouts, CancelHandle cancel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.negotiateMs);
  const auto withLength = [](std::vector<uint8_t> body, size_t lengthBytes) {
    std::vector<uint8_t> out;
    for (size_t i = lengthBytes; i-- > 0;)
      out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  std::vector<uint8_t> hello = {0x03, 0x03};  // TLS 1.2
  hello.insert(hello.end(), 32, 0x5A);        // random
  hello.push_back(0);                         // no session
  const auto suites = withLength({0xC0, 0x2F, 0xC0, 0x2B, 0x00, 0x9C, 0x13, 0x01}, 2);
  hello.insert(hello.end(), suites.begin(), suites.end());
  hello.insert(hello.end(), {1, 0});  // no compression
  const auto extensions = withLength({0x00, 0x0A, 0x00, 0x04, 0x00, 0x02, 0x00, 0x17,  // P-256
                                      0x00, 0x0B, 0x00, 0x02, 0x01, 0x00,  // uncompressed points
                                      0x00, 0x0D, 0x00, 0x06, 0x00, 0x04, 0x04, 0x01, 0x04, 0x03},
                                     2);
  hello.insert(hello.end(), extensions.begin(), extensions.end());
  std::vector<uint8_t> handshake = withLength(hello, 3);
  handshake.insert(handshake.begin(), 0x01);  // ClientHello
  std::vector<uint8_t> record = withLength(handshake, 2);
  record.insert(record.begin(), {0x16, 0x03, 0x01});
  try {
    net::Stream stream(Connect(port, timeouts, cancel));
    const auto ready = [&](bool read) {
      const Waited w = stream.Wait(read, !read, MsUntil(deadline), cancel);
      if (w == Waited::Cancelled) throw OpenCancelled();
      return w == Waited::Ready;
    };
    for (size_t sent = 0; sent < record.size();) {
      if (!ready(false)) return false;
      const IoResult r = stream.Send(std::span(record).subspan(sent));
      if (r.kind == IoResult::Kind::Failed || r.kind == IoResult::Kind::HungUp) return false;
      sent += r.bytes;
    }
    uint8_t answer[2];
    for (size_t got = 0; got < sizeof answer;) {
      if (!ready(true)) return false;
      const IoResult r = stream.Receive(std::span(answer).subspan(got));
      if (r.kind == IoResult::Kind::Failed || r.kind == IoResult::Kind::HungUp) return false;
      got += r.bytes;
    }
    return (answer[0] == 0x15 || answer[0] == 0x16) && answer[1] == 0x03;
  } catch (const CommError&) {
    return false;
  }
}

class Rfc2217Line : public SocketLine {
 public:
  Rfc2217Line(std::unique_ptr<net::Stream> stream, NetworkPort port, CancelHandle cancel)
      : SocketLine(std::move(stream), std::move(port)), cancel_(cancel) {}
  uint32_t SampleEvents() override { return telnet_.TakeEvents(); }
  void DiscardOutput() override { pendingOut_.clear(); }
  bool HasBuffered() const override { return telnet_.HasData() || stream_->HasBuffered(); }
  size_t Unsent() const override { return pendingOut_.size() + stream_->Unsent(); }

  // Negotiates the option and sets the line; throws CommError or OpenCancelled.
  void Start(const LineSettings& settings, const NetworkTimeouts& timeouts) {
    timeouts_ = timeouts;
    Send(telnet_.Offer());
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.negotiateMs);
    // Whatever the server sends meanwhile (a banner) is not the radio's.
    bool answered = false;
    try {
      answered = PumpUntil(deadline, [&] { return telnet_.ComPortAnswered(); });
    } catch (const CommError& e) {
      // A TLS server closes at Telnet's bytes without a word.
      if (heard_ || port_.tls || e.failure() != NetworkFailure::Closed ||
          !SpeaksTls(port_, timeouts, cancel_))
        throw;
      NetworkPort tls = port_;
      tls.tls = true;
      RefuseOpen(port_, 0, "this server speaks TLS: use " + tls.Url(), NetworkFailure::NotRfc2217);
    }
    if (!answered || !telnet_.ComPortAccepted())
      RefuseOpen(port_, 0, port_.Text() + " does not speak RFC 2217", NetworkFailure::NotRfc2217);
    // No flow control: a server port left at RTS/CTS would hold every write. Its answer comes
    // before the settings' (a server answers in order); one that keeps flow control is refused.
    Send(telnet_.Set(telnet::kSetControl, telnet::kNoFlowControl));
    Apply(settings);
    if (const auto flow = telnet_.Reply(telnet::kSetControl); flow && telnet::IsFlowControl(*flow))
      RefuseOpen(port_, 0, "the server keeps " + telnet::FlowControlName(*flow) + " flow control",
                 NetworkFailure::FlowControl);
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

  IoResult Read(std::span<uint8_t> buffer) override {
    if (telnet_.HasData()) return IoResult::Moved(telnet_.TakeData(buffer));
    if (lost_) return IoResult::Failed(lostWhy_);  // a write found the connection gone
    uint8_t raw[4096];
    const IoResult got = stream_->Receive(std::span(raw, std::min(sizeof raw, buffer.size())));
    if (!got.moved()) return got;
    Send(telnet_.Feed(std::span<const uint8_t>(raw, got.bytes)));
    if (!telnet_.HasData()) return IoResult::Again();
    return IoResult::Moved(telnet_.TakeData(buffer));
  }

  // Takes the bytes whole once the server lets data flow and nothing of ours waits before them;
  // what the socket does not take yet stays Unsent until WaitWritable hands it on.
  IoResult Write(std::span<const uint8_t> bytes) override {
    if (!lost_ && telnet_.Suspended()) TakeArrived();
    if (!lost_) Flush();
    if (lost_) return IoResult::Failed(lostWhy_);
    if (telnet_.Suspended() || !pendingOut_.empty()) return IoResult::Again();
    pendingOut_ = telnet::Escaped(bytes);
    Flush();
    return lost_ ? IoResult::Failed(lostWhy_) : IoResult::Moved(bytes.size());
  }

  Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) override {
    // While the flow is held, or bytes of ours wait, the device is told of room only once the
    // line takes them; meanwhile the socket's readability keeps the resume coming in.
    if (lost_) {
      Ready r;
      r.readable = true;  // Read says the line is gone
      return r;
    }
    Flush();
    const bool held = telnet_.Suspended() || !pendingOut_.empty();
    Ready r = SocketLine::Wait(forWriting && !telnet_.Suspended(), timeoutMs, wake);
    if (r.writable) Flush();
    if (held || !pendingOut_.empty()) r.writable = false;
    return r;
  }

  // Waits for the server's resume while it holds the flow (reading what it sends meanwhile, kept
  // for Read), then for the socket to take what is Unsent.
  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      if (lost_) return Readiness::HungUp;
      if (telnet_.Suspended()) {
        const Readiness r = Said(stream_->Wait(true, false, MsUntil(deadline), cancel));
        if (r != Readiness::Ready) return r;
        TakeArrived();
        continue;
      }
      Flush();
      if (lost_) return Readiness::HungUp;
      const Readiness r = Said(stream_->Wait(false, true, MsUntil(deadline), cancel));
      if (r != Readiness::Ready) return r;
      Flush();
      if (lost_) return Readiness::HungUp;
      if (pendingOut_.empty() && stream_->Unsent() == 0) return Readiness::Ready;
      if (Clock::now() >= deadline) return Readiness::Timeout;
    }
  }

 private:
  // Each setting sent and its acknowledgement awaited; a server that sets another value (it
  // clamped the rate, its line has no parity) refuses the setting.
  void Apply(const LineSettings& settings) {
    for (const telnet::Setting& s : telnet::SettingsOf(settings)) {
      Send(telnet_.Set(s.command, s.value));
      const auto due = Clock::now() + std::chrono::milliseconds(timeouts_.settingMs);
      if (!PumpUntil(due, [&] { return telnet_.Reply(s.command).has_value(); }))
        RefuseOpen(port_, 0, "the server did not confirm the " + std::string(s.what),
                   NetworkFailure::SettingChanged);
      if (*telnet_.Reply(s.command) != s.value)
        throw SettingRefused(port_.Url(),
                             "requested " + s.Said(s.value) + ", the server set " +
                                 s.Said(*telnet_.Reply(s.command)),
                             s.Said(s.value));
    }
  }

  // Telnet replies and commands: queued behind what waits already, handed on as the socket takes
  // them.
  void Send(const std::vector<uint8_t>& bytes) {
    pendingOut_.insert(pendingOut_.end(), bytes.begin(), bytes.end());
    Flush();
  }
  // Hands the socket what it takes of pendingOut_ now; notes when the connection is gone.
  void Flush() {
    while (!pendingOut_.empty() && !lost_) {
      const IoResult sent = stream_->Send(pendingOut_);
      if (sent.moved()) {
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent.bytes));
        continue;
      }
      if (sent.kind == IoResult::Kind::Again) return;
      Lose(sent);
    }
  }
  // Reads what the server sent, without waiting; notes when the connection is gone.
  void TakeArrived() {
    uint8_t raw[4096];
    while (!lost_) {
      const IoResult got = stream_->Receive(raw);
      if (got.moved()) {
        Send(telnet_.Feed(std::span<const uint8_t>(raw, got.bytes)));
        continue;
      }
      if (got.kind == IoResult::Kind::Again) return;
      Lose(got);
    }
  }
  void Lose(const IoResult& why) {
    lost_ = true;
    lostWhy_ = why.kind == IoResult::Kind::Failed
                   ? why.error
                   : std::make_error_code(std::errc::connection_reset);
  }
  // Reads and answers the server until done() or the deadline; data bytes stay for Read. Throws
  // CommError when the connection goes, OpenCancelled on the cancel.
  template <class Done>
  bool PumpUntil(Clock::time_point deadline, Done done) {
    while (!done()) {
      const Waited w = stream_->Wait(true, !pendingOut_.empty(), MsUntil(deadline), cancel_);
      if (w == Waited::Cancelled) throw OpenCancelled();
      if (w == Waited::Timeout) return done();
      Flush();
      if (w == Waited::Error || lost_)
        RefuseOpen(port_, ECONNRESET, "the server closed the connection", NetworkFailure::Closed);
      uint8_t raw[4096];
      const IoResult got = stream_->Receive(raw);
      if (got.kind == IoResult::Kind::HungUp)
        RefuseOpen(port_, ECONNRESET, "the server closed the connection", NetworkFailure::Closed);
      if (got.kind == IoResult::Kind::Failed)
        RefuseOpen(port_, 0, got.error.message(), tls::FailureOf(got.error));
      if (got.kind == IoResult::Kind::Again) {
        if (Clock::now() >= deadline) return done();
        continue;
      }
      heard_ = true;
      Send(telnet_.Feed(std::span<const uint8_t>(raw, got.bytes)));
    }
    return true;
  }

  CancelHandle cancel_;
  NetworkTimeouts timeouts_;
  bool heard_ = false;  // the server has sent something
  telnet::Session telnet_;
  std::vector<uint8_t> pendingOut_;
  bool lost_ = false;  // the connection went while writing or reading for a write
  std::error_code lostWhy_;
};

const SchemeRow* SchemeOf(std::string_view url) {
  const SchemeRow* found = nullptr;
  for (const SchemeRow& row : kSchemes) {
    if (url.size() >= row.prefix.size()) {
      bool same = true;  // schemes are case-insensitive
      for (size_t i = 0; i < row.prefix.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(url[i])) == row.prefix[i];
      if (same) found = &row;
    }
  }
  return found;
}

// What a port's TLS options may hold unencoded; anything else is written %XX.
bool KeptInUrl(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("-._~/:\\@+").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Encoded(std::string_view value) {
  std::string out;
  char hex[4];
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInUrl(c)) {
      out += ch;
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::optional<std::string> Decoded(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7f || c == ',' || c == '=' || c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      out += value[i];
      continue;
    }
    int byte = 0;
    if (value.size() - i < 3) return std::nullopt;
    const auto [end, ec] = std::from_chars(value.data() + i + 1, value.data() + i + 3, byte, 16);
    if (ec != std::errc() || end != value.data() + i + 3 || byte < 0x20 || byte == 0x7f)
      return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

// The options after a TLS port's '?': "" and the options, or what is wrong with them.
std::string ParseOptions(std::string_view query, TlsOptions& options) {
  const std::string_view kUsage =
      " (ca=FILE, fingerprint=sha256:HEX, cert=FILE&key=FILE, keypass=FILE)";
  if (query.empty()) return "no option after '?'" + std::string(kUsage);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = item.find('=');
    const std::string key(item.substr(0, eq));
    std::string* field = key == "ca"            ? &options.ca
                         : key == "fingerprint" ? &options.fingerprint
                         : key == "cert"        ? &options.cert
                         : key == "key"         ? &options.key
                         : key == "keypass"     ? &options.keypass
                                                : nullptr;
    if (field == nullptr)
      return "'" + key + "' is not an option of a TLS port" + std::string(kUsage);
    const std::optional<std::string> value =
        eq == std::string_view::npos ? std::nullopt : Decoded(item.substr(eq + 1));
    if (!value || value->empty())
      return key + " needs a value; write % & = , ? # and blanks as %25 %26 %3D %2C %3F %23 %20";
    if (!field->empty()) return key + " is given twice";
    *field = *value;
  }
  if (!options.fingerprint.empty()) {
    const std::optional<std::string> normal = NormalFingerprint(options.fingerprint);
    if (!normal) return "fingerprint: 64 hex digits (colons and a sha256: in front allowed)";
    options.fingerprint = *normal;
  }
  if (options.cert.empty() != options.key.empty()) return "cert and key go together";
  if (!options.keypass.empty() && options.key.empty()) return "keypass is the passphrase of a key";
  if (!options.ca.empty() && !options.fingerprint.empty())
    return "ca or fingerprint, not both: a fingerprint trusts one certificate in place of any CA";
  return {};
}

}  // namespace

namespace {

struct Passphrases {
  std::mutex mutex;
  std::map<std::string, std::string> byUrl;
};
Passphrases& KeptPassphrases() {
  static Passphrases kept;
  return kept;
}

}  // namespace

void KeepPassphrase(const std::string& url, std::string passphrase) {
  Passphrases& kept = KeptPassphrases();
  const std::lock_guard lock(kept.mutex);
  if (passphrase.empty())
    kept.byUrl.erase(url);
  else
    kept.byUrl[url] = std::move(passphrase);
}

std::string KeptPassphrase(const std::string& url) {
  Passphrases& kept = KeptPassphrases();
  const std::lock_guard lock(kept.mutex);
  const auto found = kept.byUrl.find(url);
  return found == kept.byUrl.end() ? std::string() : found->second;
}

std::string SchemeList() {
  std::string list;
  for (const SchemeRow& row : kSchemes)
    list += (list.empty() ? "" : ", ") + std::string(row.prefix);
  return list;
}

std::string NetworkPort::Text() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

std::string NetworkPort::Url() const {
  std::string url = Text();
  for (const SchemeRow& row : kSchemes) {
    if (row.scheme == scheme && row.tls == tls) url = std::string(row.prefix) + url;
  }
  if (!tls) return url;
  std::string query;
  for (const auto& [key, value] :
       {std::pair{"ca", &options.ca}, std::pair{"fingerprint", &options.fingerprint},
        std::pair{"cert", &options.cert}, std::pair{"key", &options.key},
        std::pair{"keypass", &options.keypass}}) {
    if (!value->empty())
      query += (query.empty() ? "?" : "&") + std::string(key) + "=" + Encoded(*value);
  }
  return url + query;
}

std::optional<std::string> PinnedPortName(std::string_view name, const std::string& fingerprint) {
  std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port || !port->tls) return std::nullopt;
  port->options.ca.clear();  // the pin trusts this certificate in place of any CA
  port->options.fingerprint = fingerprint;
  return port->Url();
}

TlsOptionsAdded WithTlsOptions(std::string_view name, const TlsOptions& given) {
  std::optional<NetworkPort> port = ParseNetworkPort(name);
  TlsOptionsAdded added;
  if (!port || !port->tls) {
    added.tlsPort = false;
    return added;
  }
  for (const auto& [key, add, own] :
       {std::tuple{"ca", &given.ca, &port->options.ca},
        std::tuple{"fingerprint", &given.fingerprint, &port->options.fingerprint},
        std::tuple{"cert", &given.cert, &port->options.cert},
        std::tuple{"key", &given.key, &port->options.key},
        std::tuple{"keypass", &given.keypass, &port->options.keypass}}) {
    if (add->empty() || *add == *own) continue;
    if (!own->empty()) {
      added.clash = key;
      added.own = *own;
      return added;
    }
    *own = *add;
  }
  added.name = port->Url();
  return added;
}

std::optional<std::string> NormalFingerprint(std::string_view text) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const auto startsWith = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (lower(text[i]) != prefix[i]) return false;
    return true;
  };
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // openssl x509 -fingerprint -sha256 prints "sha256 Fingerprint=…" (3.x) or "SHA256 …" (1.1).
  for (const std::string_view prefix : {"sha256 fingerprint=", "sha256:"}) {
    if (startsWith(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  std::string digits;
  for (const char c : text) {
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (digits.size() != 64) return std::nullopt;
  std::string normal = "sha256:";
  for (size_t i = 0; i < digits.size(); i += 2) normal += (i ? ":" : "") + digits.substr(i, 2);
  return normal;
}

std::string NetworkNameProblem(std::string_view name) {
  std::string scheme;
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos) scheme = std::string(name.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const SchemeRow* row = nullptr;
  for (const SchemeRow& r : kSchemes) {
    if (r.prefix.substr(0, r.prefix.size() - 3) == scheme) row = &r;
  }
  if (row == nullptr) {
    if (!IsNetworkName(name)) return {};  // a device path or a COM name
    return "'" + scheme + "://' is not a scheme of a network port (" + SchemeList() + ")";
  }
  const size_t question = name.find('?');
  if (question != std::string_view::npos) {
    if (!row->tls)
      return "options after '?' are TLS options: " +
             std::string(row->prefix.substr(0, row->prefix.size() - 3)) + "+tls://";
    TlsOptions options;
    if (const std::string problem = ParseOptions(name.substr(question + 1), options);
        !problem.empty())
      return problem;
    name = name.substr(0, question);
  }
  if (ParseNetworkPort(name)) return {};
  std::string_view rest = name.substr(colon + 1);
  size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  rest.remove_prefix(slashes);
  const std::string usage = std::string(row->prefix) + "HOST:PORT";
  if (rest.empty()) return "no host and port (" + usage + ")";
  if (slashes != 2)
    return "did you mean " + std::string(row->prefix) + std::string(rest) + "? (" + usage + ")";
  const size_t portColon = rest.rfind(':');
  const bool bracketed = !rest.empty() && rest.front() == '[';
  if (portColon == std::string_view::npos || (bracketed && portColon < rest.find(']')))
    return "no port number (" + usage + ")";
  const std::string_view service = rest.substr(portColon + 1);
  if (service.empty() || service.find_first_not_of("0123456789") != std::string_view::npos)
    return "'" + std::string(service) + "' is not a port number (" + usage + ")";
  const std::string_view host = rest.substr(0, portColon);
  if (host.empty() || host == "[]") return "no host (" + usage + ")";
  if (!bracketed && host.find(':') != std::string_view::npos)
    return "an IPv6 address needs brackets: " + std::string(row->prefix) + "[" + std::string(host) +
           "]:" + std::string(service);
  if (service.size() > 5 || std::stoi(std::string(service)) < 1 ||
      std::stoi(std::string(service)) > 65535)
    return "port " + std::string(service) + " is not 1 to 65535";
  return "'" + std::string(host) + "' is not a host name or address (" + usage + ")";
}

std::vector<std::string> NetworkAddressesOf(const NetworkPort& port,
                                            const NetworkTimeouts& timeouts) {
  std::vector<std::string> addresses;
  try {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
    for (const net::Endpoint& e : Lookup(port, timeouts, deadline, kNoCancel))
      addresses.push_back(net::NumericText(e));
  } catch (const CommError&) {
  }
  return addresses;
}

Backend::Traits NetworkTraits(NetworkScheme scheme) {
  for (const SchemeRow& row : kSchemes) {
    if (row.scheme == scheme) return row.traits;
  }
  return {};
}

bool IsNetworkName(std::string_view name) {
  const size_t scheme = name.find("://");
  return scheme != std::string_view::npos && scheme > 0 &&
         name.substr(0, scheme).find('/') == std::string_view::npos;
}

std::optional<NetworkPort> ParseNetworkPort(std::string_view url) {
  const SchemeRow* row = SchemeOf(url);
  if (row == nullptr) return std::nullopt;
  NetworkPort p;
  p.scheme = row->scheme;
  p.tls = row->tls;
  url.remove_prefix(row->prefix.size());
  if (const size_t question = url.find('?'); question != std::string_view::npos) {
    if (!p.tls || !ParseOptions(url.substr(question + 1), p.options).empty()) return std::nullopt;
    url = url.substr(0, question);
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
                                      const NetworkTimeouts& timeouts, CancelHandle cancel) {
  // A TLS port's files are read and checked before anything goes out.
  std::unique_ptr<tls::Session> session = port.tls ? tls::StartSession(port) : nullptr;
  const Socket s = Connect(port, timeouts, cancel);
  net::NoDelay(s);
  std::unique_ptr<net::Stream> stream;
  if (session) {  // the handshake within the negotiation's time; closes the socket if it throws
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.negotiateMs);
    stream = std::make_unique<net::TlsStream>(s, port, std::move(session), deadline, cancel);
  } else {
    stream = std::make_unique<net::Stream>(s);
  }
  switch (port.scheme) {
    case NetworkScheme::RawTcp:
      return std::make_unique<TcpLine>(std::move(stream), port);
    case NetworkScheme::Rfc2217:
      break;
  }
  auto line = std::make_unique<Rfc2217Line>(std::move(stream), port, cancel);
  line->Start(settings, timeouts);
  return line;
}

std::shared_ptr<Backend> PortBackend(std::function<std::string(int)> nameOfPort,
                                     NetworkTimeouts timeouts, CancelHandle cancel) {
  auto devices = SystemDevices(nameOfPort);
  return std::make_shared<NetworkAwareBackend>(std::move(nameOfPort), std::move(devices),
                                               std::move(timeouts), cancel);
}

NetworkAwareBackend::NetworkAwareBackend(std::function<std::string(int)> nameOfPort,
                                         std::shared_ptr<Backend> devices, NetworkTimeouts timeouts,
                                         CancelHandle cancel)
    : nameOfPort_(std::move(nameOfPort)),
      devices_(std::move(devices)),
      timeouts_(std::move(timeouts)),
      cancel_(cancel) {}

bool NetworkAwareBackend::OpensAtOnce(int portNo) const {
  if (portNo <= 0) return true;
  const std::string name = nameOfPort_(portNo);
  return !IsNetworkName(name) || IsLoopName(name);
}

Backend::Traits NetworkAwareBackend::TraitsOf(int portNo) const {
  const std::string name = portNo > 0 ? nameOfPort_(portNo) : std::string();
  if (!IsNetworkName(name)) return devices_->TraitsOf(portNo);
  if (IsLoopName(name)) return {};  // it carries every setting, as a serial device
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  return port ? NetworkTraits(port->scheme) : Traits{};
}

std::unique_ptr<Line> NetworkAwareBackend::Open(int portNo, const LineSettings& settings) {
  const std::string name = portNo > 0 ? nameOfPort_(portNo) : std::string();
  if (!IsNetworkName(name)) return devices_->Open(portNo, settings);
  if (IsLoopName(name))
    return OpenLoopLine(std::string_view(name).substr(kLoopPrefix.size()), settings);
  const std::optional<NetworkPort> port = ParseNetworkPort(name);
  if (!port) {
    const std::string problem = NetworkNameProblem(name);
    throw CommError(CommErrorCode::CannotOpen, 0, name,
                    problem.empty() ? "not a network port (" + SchemeList() + ")" : problem);
  }
  return OpenNetworkLine(*port, settings, timeouts_, cancel_);
}

}  // namespace serial
