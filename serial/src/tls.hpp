#pragma once
// The TLS layer of a network line: a client session that does no I/O of its own. The line feeds
// it what the socket received and sends what it gives out, so the line's waits and cancel stay
// the line's. One implementation per platform, each from the system: OpenSSL (tls_openssl.cpp),
// Schannel (tls_schannel.cpp).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "serial/errors.hpp"
#include "serial/network.hpp"

namespace serial {

// A network port that would not open: its URL, the system's error (0: none), the reason, and
// the kind of failure the window words in its own language.
[[noreturn]] inline void RefuseOpen(const NetworkPort& port, int err, const std::string& reason,
                                    NetworkFailure failure) {
  throw CommError(CommErrorCode::CannotOpen, err, port.Url(), reason).Because(failure);
}

}  // namespace serial

namespace serial::tls {

// Faults of an established session, as std::error_code of tls::Category().
enum class Fault : int {
  ClientCertificateRequired = 1,  // the server wanted a client certificate it did not get
  Refused = 2,                    // the server sent an alert
  Broken = 3,                     // a record that does not decrypt, or another protocol error
  // The server asked for a client certificate, got none, and dropped the connection without an
  // alert before any data (ser2net does so after TLS 1.3's handshake).
  DroppedWithoutCertificate = 4,
  DroppedTheCertificate = 5,  // the same with a certificate given: it may not be accepted
};
const std::error_category& Category();
inline std::error_code MakeError(Fault f) {
  return {static_cast<int>(f), Category()};
}
// The kind of failure an error of an established connection is: a client certificate the
// server wanted, another TLS fault, or the connection itself failing.
inline NetworkFailure FailureOf(std::error_code error) {
  if (error == MakeError(Fault::ClientCertificateRequired) ||
      error == MakeError(Fault::DroppedWithoutCertificate) ||
      error == MakeError(Fault::DroppedTheCertificate))
    return NetworkFailure::ClientCertificate;
  return error.category() == Category() ? NetworkFailure::TlsFailed : NetworkFailure::Closed;
}

// "sha256:AB:CD:…" (NormalFingerprint's form) of a certificate's SHA-256 digest.
std::string FingerprintText(std::span<const uint8_t> digest);
// The verdicts every session words the same.
std::string UntrustedReason(const CertificateFacts& facts, bool selfSigned);
std::string PinMismatchReason(const CertificateFacts& facts, const std::string& pinned);
// An encrypted client key: without a passphrase, where to give one; with one, that it does not
// open the key.
std::string EncryptedKeyReason(const std::string& keyFile, bool passphraseGiven);
// The passphrase of a client key as the port gives it (in memory, or the first line of its
// keypass file, a file that only its owner may read); "" when it gives none. Throws CommError.
std::string PassphraseOf(const NetworkPort& port);
// A certificate of the chain too weak to trust: the server's own, or (issuer) one above it; the
// weakness in the verifier's words.
std::string WeakCertificateReason(const CertificateFacts& of, bool issuer,
                                  const std::string& weakness);
// A certificate of the chain out of its dates: the server's own, or (issuer) one above it.
std::string OutOfDateReason(const CertificateFacts& of, bool issuer, bool expired);
inline constexpr std::string_view kVersionRefused =
    "the server offers no TLS version accepted here (TLS 1.2 or later)";

// Whether a server asked for a client certificate, read from its TLS 1.2 handshake, which is in
// the clear up to its ChangeCipherSpec (where Schannel does not say so itself, as under Wine).
// Takes the server's bytes as they came, records split or joined anyhow; keeps at most one
// record and one handshake message.
class HandshakeWatch {
 public:
  void Feed(std::span<const uint8_t> bytes);
  bool CertificateRequested() const { return requested_; }
  // The description of the first alert the server sent in the clear (a refused handshake), or
  // -1.
  int Alert() const { return alert_; }
  // The version the server's hello chose (0x0303 for TLS 1.2, also TLS 1.3's legacy field), or 0.
  int ServerVersion() const { return serverVersion_; }

 private:
  std::vector<uint8_t> records_;    // the start of a record not yet whole
  std::vector<uint8_t> handshake_;  // the start of a handshake message not yet whole
  bool done_ = false;               // encrypted from here on, or not TLS
  bool requested_ = false;
  int alert_ = -1;
  int serverVersion_ = 0;
};

// A TLS alert's description in words ("handshake failure", "protocol version"), as OpenSSL's
// long names have them.
std::string AlertWords(int description);
// The verdict on a handshake the server ended with an alert, the same on both builds: an old
// version, a client certificate refused (certificateGiven) or wanted, or the alert's words.
[[noreturn]] void RefuseByAlert(const NetworkPort& port, int description, bool certificateAsked,
                                const std::string& certificateGiven);

class Session {
 public:
  virtual ~Session() = default;
  // Bytes from the server.
  virtual void Feed(std::span<const uint8_t> bytes) = 0;
  enum class Progress { Done, More, Failed };
  // Takes the handshake as far as the bytes fed allow: Done, More (bytes from the server
  // needed), or Failed; what it has to send is in TakeOutput either way.
  virtual Progress Handshake() = 0;
  // Why the handshake failed, named (not trusted, a name or a date that does not fit, the
  // version refused, a client certificate wanted): throws CommError (UntrustedServer for a
  // certificate the operator may pin).
  [[noreturn]] virtual void Throw(const NetworkPort& port) = 0;
  // Whether the server asked for a client certificate (TLS 1.3 says whether it took it only
  // after the handshake).
  virtual bool ClientCertificateAsked() const = 0;
  // Encrypts the radio's bytes into records for TakeOutput.
  virtual void Encrypt(std::span<const uint8_t> plain) = 0;
  enum class Status { Open, Ended, Failed };
  // Appends what the records fed so far hold: Ended when the server closed the session, Failed
  // (with error) on a fault.
  virtual Status Decrypt(std::vector<uint8_t>& plain, std::error_code& error) = 0;
  // What the session has for the server (handshake messages, records, alerts).
  virtual std::vector<uint8_t> TakeOutput() = 0;
  // "TLS 1.3", once the handshake is done.
  virtual std::string Version() const = 0;
  // The description of the alert with which the server ended the session, or -1 (none, or one
  // the system does not say).
  virtual int Alert() const { return -1; }
};

// A session for a port (tls set), its files read and checked: throws CommError (CannotOpen) for
// a file that cannot be read, a key that others may read or that does not match its certificate.
std::unique_ptr<Session> StartSession(const NetworkPort& port);

// Whether the key file's permissions let others than its owner read it ("" when not): ssh's rule.
std::string KeyFileProblem(const std::string& path);

}  // namespace serial::tls
