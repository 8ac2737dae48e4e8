// A TLS session over a connected socket: the handshake within the open's time, then records in
// and out without blocking, the session's output handed on by every wait.
#include "stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "serial/deadline.hpp"
#include "serial/errors.hpp"

namespace serial {

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// A TLS 1.3 server says whether it took the client's certificate after the handshake: when it
// asked for one and got none, its next record (a ticket, or the alert) is awaited this long.
constexpr int kClientCertificateVerdictMs = 1000;

}  // namespace

TlsStream::TlsStream(Socket s, const NetworkPort& port, std::unique_ptr<tls::Session> session,
                     Clock::time_point deadline, CancelHandle cancel)
    : Stream(s), session_(std::move(session)) {
  const Said closed(Phrase::ClosedInHandshake);
  uint8_t raw[16384];
  bool heard = false;
  for (;;) {
    const tls::Session::Progress p = session_->Handshake();
    Queue();
    // What the session has to say goes out first, an alert too.
    while (!out_.empty()) {
      if (!Flush()) break;
      if (out_.empty()) break;
      const Waited w = WaitSocket(socket_, false, true, MsUntil(deadline), cancel);
      if (w == Waited::Cancelled) throw OpenCancelled();
      if (w != Waited::Ready) break;
    }
    if (p == tls::Session::Progress::Failed) session_->Throw(port);
    if (fault_) RefuseOpen(port, ECONNRESET, closed, NetworkFailure::Closed);
    if (p == tls::Session::Progress::Done) break;
    // The clock is read on every pass: a server that never stops sending handshake records keeps
    // the socket ready, so a wait alone would never time out.
    const Waited w = Clock::now() >= deadline
                         ? Waited::Timeout
                         : WaitSocket(socket_, true, false, MsUntil(deadline), cancel);
    if (w == Waited::Cancelled) throw OpenCancelled();
    if (w == Waited::Timeout)
      RefuseOpen(port, ETIMEDOUT, Said(Phrase::HandshakeTimedOut), NetworkFailure::TimedOut);
    const IoResult got = net::Receive(socket_, raw);
    if (got.kind == IoResult::Kind::HungUp || w == Waited::Error)
      RefuseOpen(port, ECONNRESET, closed, NetworkFailure::Closed);
    if (got.kind == IoResult::Kind::Failed)
      RefuseOpen(port, got.error.value(),
                 Said(Phrase::WithWords, {closed, Said::Fact(got.error.message())}),
                 NetworkFailure::Closed);
    if (!got.moved()) continue;
    // A TLS record starts with its type (20 to 24); a Telnet server starts with IAC.
    if (!heard && (raw[0] < 20 || raw[0] > 24)) {
      NetworkPort plain = port;
      plain.tls = false;
      RefuseOpen(port, 0,
                 raw[0] == 0xFF ? Said(Phrase::NotTlsButTelnet, {Said::Fact(plain.Url())})
                                : Said(Phrase::NotTls),
                 NetworkFailure::NotTls);
    }
    heard = true;
    session_->Feed(std::span<const uint8_t>(raw, got.bytes));
  }
  certificateAsked_ = session_->ClientCertificateAsked();
  certificateGiven_ = !port.options.cert.empty();
  // The server's verdict on the client certificate: within the handshake up to TLS 1.2, after it
  // in TLS 1.3 (an alert, or a session ticket once it took the certificate). A server asked for
  // one may also just drop the connection.
  if (certificateAsked_ && (!certificateGiven_ || session_->Version() == "TLS 1.3")) {
    const auto until =
        std::min(deadline, Clock::now() + std::chrono::milliseconds(kClientCertificateVerdictMs));
    const Waited w = WaitSocket(socket_, true, false, MsUntil(until), cancel);
    if (w == Waited::Cancelled) throw OpenCancelled();
    if (w != Waited::Timeout) Take();
    if (fault_ && session_->Alert() >= 0)
      tls::RefuseByAlert(port, session_->Alert(), true, port.options.cert);
    if (fault_) RefuseOpen(port, 0, tls::SaidOf(fault_), tls::FailureOf(fault_));
  }
}

TlsStream::~TlsStream() {
  if (fault_ || ended_) return;
  session_->Close();
  Queue();
  Flush();
}

void TlsStream::Queue() {
  const std::vector<uint8_t> bytes = session_->TakeOutput();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

bool TlsStream::Flush() {
  while (!out_.empty()) {
    const IoResult sent = SendSome(socket_, out_);
    if (sent.moved()) {
      out_.erase(out_.begin(), out_.begin() + static_cast<long>(sent.bytes));
      continue;
    }
    if (sent.kind == IoResult::Kind::Again) return true;
    fault_ = Dropped(sent.kind == IoResult::Kind::Failed
                         ? sent.error
                         : std::make_error_code(std::errc::connection_reset));
    return false;
  }
  return true;
}

std::error_code TlsStream::Dropped(std::error_code socketError) const {
  // An alert would have named its reason; a server may also just drop the connection.
  if (certificateAsked_ && !dataSeen_)
    return tls::MakeError(certificateGiven_ ? tls::Fault::DroppedTheCertificate
                                            : tls::Fault::DroppedWithoutCertificate);
  return socketError;
}

void TlsStream::Take() {
  // Consumed bytes go once, not at every read; what is kept stays bounded, the rest waits in the
  // socket (whose window then holds a flooding server back).
  if (plainAt_ > 0) {
    plain_.erase(plain_.begin(), plain_.begin() + static_cast<long>(plainAt_));
    plainAt_ = 0;
  }
  uint8_t raw[16384];
  while (!ended_ && !fault_ && plain_.size() < kMostDecrypted) {
    const IoResult got = net::Receive(socket_, raw);
    if (got.kind == IoResult::Kind::Again) return;
    if (got.kind == IoResult::Kind::HungUp) {
      ended_ = true;
      fault_ = Dropped({});
      return;
    }
    if (got.kind == IoResult::Kind::Failed) {
      fault_ = Dropped(got.error);
      return;
    }
    session_->Feed(std::span<const uint8_t>(raw, got.bytes));
    std::error_code error;
    const tls::Session::Status status = session_->Decrypt(plain_, error);
    dataSeen_ = dataSeen_ || !plain_.empty();
    Queue();  // a key update's answer, an alert
    Flush();
    if (status == tls::Session::Status::Failed) fault_ = error;
    if (status == tls::Session::Status::Ended) ended_ = true;
  }
}

IoResult TlsStream::Receive(std::span<uint8_t> buffer) {
  if (plainAt_ == plain_.size()) Take();
  if (plainAt_ < plain_.size()) {
    const size_t n = std::min(buffer.size(), plain_.size() - plainAt_);
    std::copy_n(plain_.begin() + static_cast<long>(plainAt_), n, buffer.begin());
    plainAt_ += n;
    return IoResult::Moved(n);
  }
  if (fault_) return IoResult::Failed(fault_);
  return ended_ ? IoResult::HungUp() : IoResult::Again();
}

IoResult TlsStream::Send(std::span<const uint8_t> bytes) {
  if (!fault_) Flush();
  if (fault_) return IoResult::Failed(fault_);
  if (!out_.empty()) return IoResult::Again();
  session_->Encrypt(bytes);
  Queue();
  Flush();
  return fault_ ? IoResult::Failed(fault_) : IoResult::Moved(bytes.size());
}

Waited TlsStream::Wait(bool read, bool write, int timeoutMs, CancelHandle cancel, Sides* sides) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (read && HasBuffered()) {
      if (sides != nullptr) *sides = {true, false};
      return Waited::Ready;
    }
    const bool flushing = !out_.empty();
    Sides s;
    const Waited w = WaitSocket(socket_, read, write || flushing,
                                timeoutMs < 0 ? -1 : MsUntil(deadline), cancel, &s);
    if (w != Waited::Ready) {
      if (sides != nullptr) *sides = s;
      return w;
    }
    if (s.writable && flushing && !Flush()) {
      if (!read) return Waited::Error;
      continue;  // Receive says the connection is gone
    }
    const bool canWrite = write && s.writable && out_.empty();
    if ((read && s.readable) || canWrite) {
      if (sides != nullptr) *sides = {read && s.readable, canWrite};
      return Waited::Ready;
    }
    if (timeoutMs >= 0 && Clock::now() >= deadline) return Waited::Timeout;
  }
}

}  // namespace net
}  // namespace serial
