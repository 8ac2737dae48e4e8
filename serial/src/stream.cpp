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
namespace tls {

// Turns a connected socket into a stream that speaks TLS, and words the reasons for which such a
// connection is refused. The session never touches the socket: received bytes go in through Feed,
// Handshake or Decrypt moves it forward, and Queue collects its output in out_, which Flush sends
// as far as the socket takes it. The constructor returns once the handshake is done; from then on
// Take reads the socket into plain_ and Receive hands that out. A failure is remembered in fault_,
// an end in ended_, and later calls report from there. HandshakeWatch stands apart and reads
// handshake bytes without decrypting.
const std::error_category& Category() {
  class TlsCategory : public std::error_category {
   public:
    const char* name() const noexcept override { return "tls"; }
    std::string message(int code) const override {
      switch (static_cast<Fault>(code)) {
        case Fault::ClientCertificateRequired:
          return "the server asks for a client certificate: give the port its certificate and "
                 "key (cert=FILE&key=FILE, --cert and --key)";
        case Fault::Refused:
          return "the server ended the TLS session with an alert";
        case Fault::DroppedWithoutCertificate:
          return "the server closed the connection after the handshake: it may require a client "
                 "certificate (--cert/--key)";
        case Fault::DroppedTheCertificate:
          return "the server closed the connection after the handshake: it may not accept the "
                 "client certificate given";
        // Leaves the switch for the shared text below, which also serves a code outside the enum.
        case Fault::Broken:
          break;
      }
      return "the TLS session broke (a record that does not decrypt)";
    }
  };
  // One instance for the whole program: std::error_code compares categories by address, and
  // FailureOf relies on that to tell a TLS fault from a socket's error.
  static const TlsCategory category;
  return category;
}

std::string FingerprintText(std::span<const uint8_t> digest) {
  std::string hex = "sha256:";
  // Two hex digits and snprintf's terminating NUL.
  char pair[3];
  for (const uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  // The loop writes the digits without separators (0x0A 0xFF gives "sha256:0AFF");
  // NormalFingerprint brings them into the common form, and a digest it does not accept is shown
  // as it stands.
  return NormalFingerprint(hex).value_or(hex);
}

std::string UntrustedReason(const CertificateFacts& facts, bool selfSigned) {
  return std::string("the server's certificate is not trusted (") +
         (selfSigned ? "self-signed" : "issued by " + facts.issuer + ", a CA not trusted here") +
         "): " + facts.subject + ", valid " + facts.notBefore + " to " + facts.notAfter + ", " +
         facts.fingerprint + "; once compared with the server's, it may be pinned: --fingerprint " +
         facts.fingerprint;
}

std::string PinMismatchReason(const CertificateFacts& facts, const std::string& pinned) {
  return "the server's certificate is not the pinned one: the server has " + facts.fingerprint +
         ", the port pins " + pinned;
}

std::string EncryptedKeyReason(const std::string& keyFile, bool passphraseGiven) {
  if (passphraseGiven)
    return "the passphrase does not open the key file " + keyFile + " (encrypted)";
  return "the key file " + keyFile +
         " is encrypted: give its passphrase with --key-passphrase-file (keypass=FILE)";
}

// The first source that gives something wins: the passphrase in the options, then, with no keypass
// file named, the one kept under the port's URL, then the file's first line. An empty file yields
// "", the same as no passphrase.
std::string PassphraseOf(const NetworkPort& port) {
  const TlsOptions& o = port.options;
  if (!o.passphrase.empty()) return o.passphrase;
  if (o.keypass.empty()) return KeptPassphrase(port.Url());
  // The char8_t cast makes the path read as UTF-8 on every platform; a plain char string would be
  // taken in the system's code page on Windows.
  std::ifstream in(std::filesystem::path(reinterpret_cast<const char8_t*>(o.keypass.c_str())),
                   std::ios::binary);
  if (!in) {
    // Copied at once, since building the strings below may change errno.
    const int err = errno;
    RefuseOpen(port, err,
               "cannot read the passphrase file " + o.keypass + ": " + std::strerror(err),
               NetworkFailure::CertificateFiles);
  }
  // Checked before a line is read, so a file with a permission problem ends the open without its
  // passphrase being used.
  if (const std::string p = KeyFileProblem(o.keypass); !p.empty())
    RefuseOpen(port, 0, p, NetworkFailure::CertificateFiles);
  std::string line;
  std::getline(in, line);
  // Binary mode keeps the CR of a file with Windows line ends, and getline strips only the LF;
  // left in, it would count as part of the passphrase.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// "the server's certificate", or one above it in the chain by its subject.
std::string WhoseCertificate(const CertificateFacts& of, bool issuer) {
  return issuer ? "the certificate of its issuer " + of.subject + " in the chain"
                : std::string("the server's certificate");
}

}  // namespace

std::string WeakCertificateReason(const CertificateFacts& of, bool issuer,
                                  const std::string& weakness) {
  return WhoseCertificate(of, issuer) + " " + weakness;
}

std::string AlertWords(int description) {
  static const struct {
    int description;
    const char* words;
  } kAlerts[] = {
      {0, "close notify"},
      {10, "unexpected message"},
      {20, "bad record mac"},
      {22, "record overflow"},
      {40, "handshake failure"},
      {42, "bad certificate"},
      {43, "unsupported certificate"},
      {44, "certificate revoked"},
      {45, "certificate expired"},
      {46, "certificate unknown"},
      {47, "illegal parameter"},
      {48, "unknown CA"},
      {49, "access denied"},
      {50, "decode error"},
      {51, "decrypt error"},
      {70, "protocol version"},
      {71, "insufficient security"},
      {80, "internal error"},
      {86, "inappropriate fallback"},
      {90, "user canceled"},
      {109, "missing extension"},
      {110, "unsupported extension"},
      {112, "unrecognized name"},
      {116, "certificate required"},
      {120, "no application protocol"},
  };
  for (const auto& a : kAlerts)
    if (a.description == description) return a.words;
  // A number outside the table stays visible: 115 gives "alert 115".
  return "alert " + std::to_string(description);
}

// Goes from the most specific verdict to the least. RefuseOpen does not return, so each test may
// assume that the ones above it did not hold.
void RefuseByAlert(const NetworkPort& port, int description, bool certificateAsked,
                   const std::string& certificateGiven) {
  constexpr int kProtocolVersion = 70, kCertificateRequired = 116;
  if (description == kProtocolVersion)
    RefuseOpen(port, 0, std::string(kVersionRefused), NetworkFailure::TlsVersion);
  // 42 to 49 are the alerts about certificates and access, but 47 (illegal parameter) lies among
  // them and concerns the handshake itself. With a certificate given and asked for, 48 becomes
  // "the server refused the client certificate ... (unknown CA)".
  const bool aboutCertificates = (description >= 42 && description <= 49 && description != 47) ||
                                 description == kCertificateRequired;
  if (certificateAsked && aboutCertificates && !certificateGiven.empty())
    RefuseOpen(port, 0,
               "the server refused the client certificate " + certificateGiven + " (" +
                   AlertWords(description) + ")",
               NetworkFailure::ClientCertificate);
  constexpr int kHandshakeFailure = 40;  // what some servers say to a client without one
  if (certificateAsked && (aboutCertificates || description == kHandshakeFailure))
    RefuseOpen(port, 0, Category().message(static_cast<int>(Fault::ClientCertificateRequired)),
               NetworkFailure::ClientCertificate);
  RefuseOpen(port, 0, "the server refused the TLS handshake (" + AlertWords(description) + ")",
             NetworkFailure::TlsFailed);
}

std::string OutOfDateReason(const CertificateFacts& of, bool issuer, bool expired) {
  const std::string whose = WhoseCertificate(of, issuer);
  return expired ? whose + " expired on " + of.notAfter
                 : whose + " is not valid before " + of.notBefore;
}

// Works in two layers: whole records are cut from records_, and the contents of handshake records
// are joined in handshake_, because a message may span records and a record may hold several
// messages. Once done_ is set, further bytes are ignored and the results stay as they are.
void HandshakeWatch::Feed(std::span<const uint8_t> bytes) {
  constexpr uint8_t kChangeCipherSpec = 20, kHandshake = 22, kApplicationData = 23;
  constexpr uint8_t kCertificateRequest = 13;
  constexpr size_t kMostRecord = 5 + 18432;  // a header and TLS 1.2's largest ciphertext
  if (done_) return;
  records_.insert(records_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  while (!done_ && records_.size() - at >= 5) {
    const uint8_t type = records_[at];
    // The header is type, two version bytes and a big-endian length: 16 03 03 00 4A is a handshake
    // record of 74 bytes, 79 with its header.
    const size_t length = size_t{records_[at + 3]} << 8 | records_[at + 4];
    if (type < kChangeCipherSpec || type > 24 || length + 5 > kMostRecord) {
      done_ = true;  // not a TLS record
      break;
    }
    // The rest of the record has yet to come; what is there stays in records_ for the next Feed.
    if (records_.size() - at < 5 + length) break;
    // After ChangeCipherSpec, handshake records are encrypted too, and parsing them as messages
    // would yield nonsense.
    if (type == kChangeCipherSpec || type == kApplicationData) done_ = true;
    constexpr uint8_t kAlert = 21;
    // An alert is a level byte and then the description, so the description lies one past the
    // 5-byte header and the level. The first one is kept.
    if (type == kAlert && length >= 2 && alert_ < 0) alert_ = records_[at + 6];
    if (type == kHandshake) {
      handshake_.insert(handshake_.end(), records_.begin() + static_cast<long>(at + 5),
                        records_.begin() + static_cast<long>(at + 5 + length));
      while (handshake_.size() >= 4) {
        // A message starts with its type and a 24-bit length: 02 00 00 46 is a server hello of 70
        // bytes, 74 with this header.
        const size_t size =
            size_t{handshake_[1]} << 16 | size_t{handshake_[2]} << 8 | handshake_[3];
        // The type byte alone settles this, so the message need not be complete.
        if (handshake_[0] == kCertificateRequest) requested_ = true;
        constexpr uint8_t kServerHello = 2;
        // The hello's body opens with the version, bytes 4 and 5 of the message; 03 03 gives
        // 0x0303. It is read as soon as both are there, and the zero test keeps the first value
        // when the loop sees the same message again.
        if (handshake_[0] == kServerHello && size >= 2 && handshake_.size() >= 6 &&
            serverVersion_ == 0)
          serverVersion_ = handshake_[4] << 8 | handshake_[5];
        if (handshake_.size() < 4 + size) break;
        handshake_.erase(handshake_.begin(), handshake_.begin() + static_cast<long>(4 + size));
      }
      // The 24-bit length could announce up to 16 MB; this bounds what a server can make the watch
      // hold.
      if (handshake_.size() > (1u << 16)) done_ = true;  // no handshake message is that long here
    }
    at += 5 + length;
  }
  // Dropped in one go after the loop, so that at stays a valid offset throughout it.
  records_.erase(records_.begin(), records_.begin() + static_cast<long>(at));
  if (done_) {
    records_.clear();
    handshake_.clear();
  }
}

}  // namespace tls

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// A TLS 1.3 server says whether it took the client's certificate after the handshake: when it
// asked for one and got none, its next record (a ticket, or the alert) is awaited this long.
constexpr int kClientCertificateVerdictMs = 1000;

}  // namespace

// Each round lets the session advance, sends what it produced, and only then judges the result or
// waits for more bytes. All waits share the one deadline, so a server that trickles bytes cannot
// stretch the open. Each way out but success throws.
TlsStream::TlsStream(Socket s, const NetworkPort& port, std::unique_ptr<tls::Session> session,
                     Clock::time_point deadline, CancelHandle cancel)
    : Stream(s), session_(std::move(session)) {
  const std::string closed = "the server closed the connection during the TLS handshake";
  uint8_t raw[16384];
  bool heard = false;
  for (;;) {
    const tls::Session::Progress p = session_->Handshake();
    Queue();
    // What the session has to say goes out first, an alert too.
    while (!out_.empty()) {
      // False means the connection broke while sending; fault_ then holds the error and is
      // examined after the session's own failure.
      if (!Flush()) break;
      if (out_.empty()) break;
      const Waited w = WaitSocket(socket_, false, true, MsUntil(deadline), cancel);
      if (w == Waited::Cancelled) throw OpenCancelled();
      if (w != Waited::Ready) break;
    }
    // Comes before the fault_ test: the session's reason says more than a connection that broke
    // while its alert was being sent.
    if (p == tls::Session::Progress::Failed) session_->Throw(port);
    if (fault_) RefuseOpen(port, ECONNRESET, closed, NetworkFailure::Closed);
    if (p == tls::Session::Progress::Done) break;
    const Waited w = WaitSocket(socket_, true, false, MsUntil(deadline), cancel);
    if (w == Waited::Cancelled) throw OpenCancelled();
    if (w == Waited::Timeout)
      RefuseOpen(port, ETIMEDOUT, "the server did not finish the TLS handshake in time",
                 NetworkFailure::TimedOut);
    const IoResult got = net::Receive(socket_, raw);
    if (got.kind == IoResult::Kind::HungUp || w == Waited::Error)
      RefuseOpen(port, ECONNRESET, closed, NetworkFailure::Closed);
    if (got.kind == IoResult::Kind::Failed)
      RefuseOpen(port, got.error.value(), closed + " (" + got.error.message() + ")",
                 NetworkFailure::Closed);
    // Nothing arrived after all; the next round waits again.
    if (!got.moved()) continue;
    // A TLS record starts with its type (20 to 24); a Telnet server starts with IAC.
    if (!heard && (raw[0] < 20 || raw[0] > 24)) {
      // The same port without TLS, so that its URL can be offered in the message.
      NetworkPort plain = port;
      plain.tls = false;
      RefuseOpen(port, 0,
                 raw[0] == 0xFF ? "the server does not speak TLS but Telnet: " + plain.Url()
                                : "the server does not speak TLS",
                 NetworkFailure::NotTls);
    }
    // Only the first bytes can tell what the server speaks; a later read may begin in the middle
    // of a record.
    heard = true;
    session_->Feed(std::span<const uint8_t>(raw, got.bytes));
  }
  // Set before the Take below, because Dropped chooses its fault by these two.
  certificateAsked_ = session_->ClientCertificateAsked();
  certificateGiven_ = !port.options.cert.empty();
  // The server's verdict on the client certificate: within the handshake up to TLS 1.2, after it
  // in TLS 1.3 (an alert, or a session ticket once it took the certificate). A server asked for
  // one may also just drop the connection.
  if (certificateAsked_ && (!certificateGiven_ || session_->Version() == "TLS 1.3")) {
    // Never beyond the open's own time: with 300 ms left, the wait is 300 ms and not a second. A
    // timeout is no failure, since the server may simply have nothing to say yet.
    const auto until =
        std::min(deadline, Clock::now() + std::chrono::milliseconds(kClientCertificateVerdictMs));
    const Waited w = WaitSocket(socket_, true, false, MsUntil(until), cancel);
    if (w == Waited::Cancelled) throw OpenCancelled();
    // Data that arrives here is decrypted into plain_ and kept for the first Receive.
    if (w != Waited::Timeout) Take();
    // An alert names its reason, so it goes ahead of the general fault.
    if (fault_ && session_->Alert() >= 0)
      tls::RefuseByAlert(port, session_->Alert(), true, port.options.cert);
    if (fault_) RefuseOpen(port, 0, fault_.message(), tls::FailureOf(fault_));
  }
}

// Appends behind what is still unsent: records are numbered implicitly, and the server could not
// decrypt them out of order.
void TlsStream::Queue() {
  const std::vector<uint8_t> bytes = session_->TakeOutput();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// Returns false only when the connection failed. True does not mean that out_ is empty: a full
// socket leaves the rest for a later call, so callers that need it empty look for themselves.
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

// Once data has been seen, the server evidently let the client in, and a drop is reported as the
// socket's plain error.
std::error_code TlsStream::Dropped(std::error_code socketError) const {
  // An alert would have named its reason; a server may also just drop the connection.
  if (certificateAsked_ && !dataSeen_)
    return tls::MakeError(certificateGiven_ ? tls::Fault::DroppedTheCertificate
                                            : tls::Fault::DroppedWithoutCertificate);
  return socketError;
}

// Reads until the socket has no more, the session ends or fails, or plain_ reaches its limit. The
// limit is tested before each read, so the last one may carry plain_ somewhat past it.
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
      // With no client certificate in question this leaves fault_ empty, and Receive reports an
      // ordinary hang-up through ended_.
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
    // Set after the flush, so that an alert still goes out, and the session's error replaces one
    // that the flush left.
    if (status == tls::Session::Status::Failed) fault_ = error;
    if (status == tls::Session::Status::Ended) ended_ = true;
  }
}

IoResult TlsStream::Receive(std::span<uint8_t> buffer) {
  // The socket is read only when everything decrypted was handed out; this is also what lets Take
  // discard plain_'s consumed part.
  if (plainAt_ == plain_.size()) Take();
  // Goes before the fault and the end, so data received ahead of a break still reaches the caller.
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
  // Refused before anything is encrypted, so the caller can offer the same bytes again without
  // their being sent twice. It also keeps out_ from growing with each call while the socket is
  // full.
  if (!out_.empty()) return IoResult::Again();
  session_->Encrypt(bytes);
  Queue();
  Flush();
  // All bytes count as moved even if records remain in out_: they are encrypted and will go with
  // the next Wait or Send.
  return fault_ ? IoResult::Failed(fault_) : IoResult::Moved(bytes.size());
}

// A negative timeout waits without limit; 0 looks once. The wait also sends leftover output, and
// waking up for that alone does not end it.
Waited TlsStream::Wait(bool read, bool write, int timeoutMs, CancelHandle cancel, Sides* sides) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // Asked before the socket, which may stay silent although decrypted bytes are already here.
    if (read && HasBuffered()) {
      if (sides != nullptr) *sides = {true, false};
      return Waited::Ready;
    }
    const bool flushing = !out_.empty();
    Sides s;
    // Asks for writability on the session's behalf too; a caller that only reads would otherwise
    // leave its last records unsent.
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
    // A writable socket is not enough: while out_ holds anything, Send answers Again, and a caller
    // told it could write would spin.
    const bool canWrite = write && s.writable && out_.empty();
    if ((read && s.readable) || canWrite) {
      if (sides != nullptr) *sides = {read && s.readable, canWrite};
      return Waited::Ready;
    }
    // Reached when only leftover output moved. With 500 ms asked and 200 ms spent, the next round
    // waits the remaining 300 ms.
    if (timeoutMs >= 0 && Clock::now() >= deadline) return Waited::Timeout;
  }
}

}  // namespace net
}  // namespace serial
