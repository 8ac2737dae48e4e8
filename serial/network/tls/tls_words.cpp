// What the TLS layer says, worded once for both builds (OpenSSL's and Schannel's sessions): the
// faults of an established session, the verdicts on a server's certificate, a TLS alert's
// words, and a client key's passphrase as the port gives it.
#include "tls_words.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "serial/errors.hpp"
#include "tls.hpp"
#include "tls_file.hpp"

namespace serial {
namespace tls {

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
        case Fault::Broken:
          break;
      }
      return "the TLS session broke (a record that does not decrypt)";
    }
  };
  static const TlsCategory category;
  return category;
}

std::string FingerprintText(std::span<const uint8_t> digest) {
  std::string hex = "sha256:";
  char pair[3];
  for (const uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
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

std::string PassphraseOf(const NetworkPort& port) {
  const TlsOptions& o = port.options;
  if (!o.passphrase.empty()) return o.passphrase;
  if (o.keypass.empty()) return KeptPassphrase(port.Url());
  TlsFile file = ReadTlsFile(o.keypass, "passphrase file", kMostPassphraseFileBytes);
  if (!file.problem.empty()) RefuseOpen(port, 0, file.problem, NetworkFailure::CertificateFiles);
  if (const std::string p = KeyFileProblem(o.keypass, "passphrase file"); !p.empty()) {
    Wipe(file.bytes);
    RefuseOpen(port, 0, p, NetworkFailure::CertificateFiles);
  }
  // The first line, without its ending.
  std::string line = file.bytes.substr(0, file.bytes.find('\n'));
  Wipe(file.bytes);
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
  return "alert " + std::to_string(description);
}

void RefuseByAlert(const NetworkPort& port, int description, bool certificateAsked,
                   const std::string& certificateGiven) {
  constexpr int kProtocolVersion = 70, kCertificateRequired = 116;
  if (description == kProtocolVersion)
    RefuseOpen(port, 0, std::string(kVersionRefused), NetworkFailure::TlsVersion);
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

}  // namespace tls
}  // namespace serial
