// The network lines: raw TCP and RFC 2217 over a connection (plain or inside TLS) to a serial
// device server, and their open.
#include "serial/network.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "connect.hpp"
#include "serial/deadline.hpp"
#include "serial/errors.hpp"
#include "socket.hpp"
#include "stream.hpp"
#include "telnet.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;
using net::Socket;
using net::Waited;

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
    return ReadinessOf(stream_->Wait(true, false, ms, cancel));
  }
  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override {
    return ReadinessOf(stream_->Wait(false, true, timeoutMs, cancel));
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
  static Readiness ReadinessOf(Waited w) {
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
    asTelnet.setsLineSettings = true;  // and TLS, its options, as given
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
    net::Stream stream(net::Connect(port, timeouts, cancel));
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
      RefuseOpen(port_, 0, Said(Phrase::SpeaksTls, {Said::Fact(tls.Url())}),
                 NetworkFailure::NotRfc2217);
    }
    if (!answered || !telnet_.ComPortAccepted())
      RefuseOpen(port_, 0, Said(Phrase::NotRfc2217, {Said::Fact(port_.Text())}),
                 NetworkFailure::NotRfc2217);
    // No flow control: a server port left at RTS/CTS would hold every write. Its answer comes
    // before the settings' (a server answers in order); one that keeps flow control is refused.
    Send(telnet_.Set(telnet::kSetControl, telnet::kNoFlowControl));
    Apply(settings);
    if (const auto flow = telnet_.Reply(telnet::kSetControl); flow && telnet::IsFlowControl(*flow))
      RefuseOpen(port_, 0,
                 Said(Phrase::KeepsFlowControl, {Said::Fact(telnet::FlowControlName(*flow))}),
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
    uint8_t raw[kReadChunkBytes];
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
        const Readiness r = ReadinessOf(stream_->Wait(true, false, MsUntil(deadline), cancel));
        if (r != Readiness::Ready) return r;
        TakeArrived();
        continue;
      }
      Flush();
      if (lost_) return Readiness::HungUp;
      const Readiness r = ReadinessOf(stream_->Wait(false, true, MsUntil(deadline), cancel));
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
        RefuseOpen(port_, 0, Said(Phrase::SettingNotConfirmed, {Said(s.what)}),
                   NetworkFailure::SettingChanged);
      if (*telnet_.Reply(s.command) != s.value)
        throw SettingRefused(
            port_.Url(),
            Said(Phrase::SettingChanged,
                 {Said::Fact(s.Text(s.value)), Said::Fact(s.Text(*telnet_.Reply(s.command)))}),
            s.Text(s.value));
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
    uint8_t raw[kReadChunkBytes];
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
        RefuseOpen(port_, ECONNRESET, Said(Phrase::ServerClosed), NetworkFailure::Closed);
      uint8_t raw[kReadChunkBytes];
      const IoResult got = stream_->Receive(raw);
      if (got.kind == IoResult::Kind::HungUp)
        RefuseOpen(port_, ECONNRESET, Said(Phrase::ServerClosed), NetworkFailure::Closed);
      if (got.kind == IoResult::Kind::Failed)
        RefuseOpen(port_, 0, tls::SaidOf(got.error), tls::FailureOf(got.error));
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

}  // namespace

std::vector<std::string> NetworkAddressesOf(const NetworkPort& port,
                                            const NetworkTimeouts& timeouts) {
  std::vector<std::string> addresses;
  try {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
    for (const net::Endpoint& e : net::LookUp(port, timeouts, deadline, kNoCancel))
      addresses.push_back(net::NumericText(e));
  } catch (const CommError&) {
  }
  return addresses;
}

namespace {

// The connection both kinds of line run on: TLS's files read and checked before anything goes
// out, then the connect and, inside TLS, the handshake within the negotiation's time.
std::unique_ptr<net::Stream> Connected(const NetworkPort& port, const NetworkTimeouts& timeouts,
                                       CancelHandle cancel) {
  std::unique_ptr<tls::Session> session = port.tls ? tls::StartSession(port, cancel) : nullptr;
  const Socket s = net::Connect(port, timeouts, cancel);
  net::NoDelay(s);
  if (!session) return std::make_unique<net::Stream>(s);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.negotiateMs);
  return std::make_unique<net::TlsStream>(s, port, std::move(session), deadline, cancel);
}

}  // namespace

std::unique_ptr<Line> OpenRfc2217Line(const NetworkPort& port, const LineSettings& settings,
                                      const NetworkTimeouts& timeouts, CancelHandle cancel) {
  auto line = std::make_unique<Rfc2217Line>(Connected(port, timeouts, cancel), port, cancel);
  line->Start(settings, timeouts);
  return line;
}

std::unique_ptr<Line> OpenRawTcpLine(const NetworkPort& port, const NetworkTimeouts& timeouts,
                                     CancelHandle cancel) {
  return std::make_unique<TcpLine>(Connected(port, timeouts, cancel), port);
}

}  // namespace serial
