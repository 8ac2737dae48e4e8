#pragma once
// What the TLS layer says, worded once for both builds (tls_words.cpp).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "serial/errors.hpp"
#include "serial/network.hpp"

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
const std::error_category& Category();  // its messages: FaultSaid's, in English
Said FaultSaid(Fault fault);
// An established connection's error as said: a TLS fault's phrase, or the system's words.
inline Said SaidOf(std::error_code error) {
  if (error.category() == Category()) return FaultSaid(static_cast<Fault>(error.value()));
  return Said::Fact(error.message());
}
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
// A certificate nothing trusts: the verdict that UntrustedServer carries.
Said UntrustedVerdict(const CertificateFacts& facts, bool selfSigned);
Said PinMismatchReason(const CertificateFacts& facts, const std::string& pinned);
// An encrypted client key: without a passphrase, where to give one; with one, that it does not
// open the key.
Said EncryptedKeyReason(const std::string& keyFile, bool passphraseGiven);
// The passphrase of a client key as the port gives it (in memory, or the first line of its
// keypass file, a file that only its owner may read); "" when it gives none. Throws CommError.
std::string PassphraseOf(const NetworkPort& port);
// A certificate of the chain too weak to trust: the server's own, or (issuer) one above it; the
// weakness in the verifier's words.
Said WeakCertificateReason(const CertificateFacts& of, bool issuer, Said weakness);
// A certificate of the chain out of its dates: the server's own, or (issuer) one above it.
Said OutOfDateReason(const CertificateFacts& of, bool issuer, bool expired);

// A TLS alert's description in words ("handshake failure", "protocol version"), as OpenSSL's
// long names have them.
std::string AlertWords(int description);
// The verdict on a handshake the server ended with an alert, the same on both builds: an old
// version, a client certificate refused (certificateGiven) or wanted, or the alert's words.
[[noreturn]] void RefuseByAlert(const NetworkPort& port, int description, bool certificateAsked,
                                const std::string& certificateGiven);

}  // namespace serial::tls
