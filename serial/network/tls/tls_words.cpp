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

// Broken and any value outside the enum share the last phrase. Category casts whatever int an
// error code holds, so a value such as 9 must still come out as words. The switch has no default,
// which lets a compiler warn when a new Fault is not handled here.
Said FaultSaid(Fault fault) {
  switch (fault) {
    case Fault::ClientCertificateRequired:
      return Said(Phrase::ClientCertificateWanted);
    case Fault::Refused:
      return Said(Phrase::SessionAlert);
    case Fault::DroppedWithoutCertificate:
      return Said(Phrase::DroppedWithoutCertificate);
    case Fault::DroppedTheCertificate:
      return Said(Phrase::DroppedTheCertificate);
    case Fault::Broken:
      break;
  }
  return Said(Phrase::SessionBroken);
}

// One object for the whole program, because std::error_category compares by address: SaidOf and
// FailureOf tell a TLS fault by equality with this reference. With a second instance, its faults
// would read as system errors and count as Closed.
const std::error_category& Category() {
  class TlsCategory : public std::error_category {
   public:
    const char* name() const noexcept override { return "tls"; }
    std::string message(int code) const override {
      return FaultSaid(static_cast<Fault>(code)).English();
    }
  };
  static const TlsCategory category;
  return category;
}

// Builds plain hex first and leaves the separators to NormalFingerprint: the bytes AB CD are
// "sha256:ABCD" before that step. If it returns nothing, the plain form is the result.
std::string FingerprintText(std::span<const uint8_t> digest) {
  std::string hex = "sha256:";
  // Two hex digits and the zero that snprintf appends.
  char pair[3];
  for (const uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    hex += pair;
  }
  return NormalFingerprint(hex).value_or(hex);
}

// The reason is a Said nested as the first part, so the issuer is mentioned only when the
// certificate is not self-signed. The order of the parts belongs to the phrase and must change
// with it.
Said UntrustedVerdict(const CertificateFacts& facts, bool selfSigned) {
  return Said(Phrase::Untrusted,
              {selfSigned ? Said(Phrase::SelfSigned)
                          : Said(Phrase::IssuedByUntrusted, {Said::Fact(facts.issuer)}),
               Said::Fact(facts.subject), Said::Fact(facts.notBefore), Said::Fact(facts.notAfter),
               Said::Fact(facts.fingerprint)});
}

// The certificate's own fingerprint comes first and the pinned one second; swapped, the message
// would show the expected value as the received one.
Said PinMismatchReason(const CertificateFacts& facts, const std::string& pinned) {
  return Said(Phrase::PinMismatch, {Said::Fact(facts.fingerprint), Said::Fact(pinned)});
}

Said EncryptedKeyReason(const std::string& keyFile, bool passphraseGiven) {
  return Said(passphraseGiven ? Phrase::KeyPassphraseWrong : Phrase::KeyPassphraseNone,
              {Said::Fact(keyFile)});
}

// The sources have a fixed precedence: the passphrase in memory, then the keypass file, and only
// with neither of them the one KeptPassphrase finds by the port's URL.
std::string PassphraseOf(const NetworkPort& port) {
  const TlsOptions& o = port.options;
  if (!o.passphrase.empty()) return o.passphrase;
  if (o.keypass.empty()) return KeptPassphrase(port.Url());
  TlsFile file = ReadTlsFile(o.keypass, Phrase::PassphraseFile, kMostPassphraseFileBytes);
  if (!file.problem.empty()) RefuseOpen(port, 0, file.problem, NetworkFailure::CertificateFiles);
  // This check follows the read, so the passphrase is already in memory. The bytes are wiped first
  // because RefuseOpen does not come back.
  if (Said p = KeyFileProblem(o.keypass, Phrase::PassphraseFile); !p.empty()) {
    Wipe(file.bytes);
    RefuseOpen(port, 0, p, NetworkFailure::CertificateFiles);
  }
  // The first line, without its ending.
  std::string line = file.bytes.substr(0, file.bytes.find('\n'));
  // The line is a copy, so wiping the whole file's bytes, later lines included, leaves it intact.
  Wipe(file.bytes);
  // A file with CRLF endings: "abc\r\n" is cut to "abc\r" above, and the '\r' left there would be
  // taken as part of the passphrase.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// "the server's certificate", or one above it in the chain by its subject.
Said WhoseCertificate(const CertificateFacts& of, bool issuer) {
  return issuer ? Said(Phrase::IssuerCertificate, {Said::Fact(of.subject)})
                : Said(Phrase::ServerCertificate);
}

}  // namespace

Said WeakCertificateReason(const CertificateFacts& of, bool issuer, Said weakness) {
  return Said(Phrase::Weak, {WhoseCertificate(of, issuer), std::move(weakness)});
}

// A number without a row still gets words: 113 gives "alert 113".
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

// The cases go from the most specific to the most general, and each RefuseOpen leaves the
// function, so their order decides. Alert 116 with a certificate asked for and none given ends as
// ClientCertificateRequired; without certificateAsked it ends as HandshakeRefused with
// "certificate required".
void RefuseByAlert(const NetworkPort& port, int description, bool certificateAsked,
                   const std::string& certificateGiven) {
  constexpr int kProtocolVersion = 70, kCertificateRequired = 116;
  if (description == kProtocolVersion)
    RefuseOpen(port, 0, Said(Phrase::VersionRefused), NetworkFailure::TlsVersion);
  // Alerts 42 to 49 concern certificates, except 47, "illegal parameter", in the middle of the
  // range.
  const bool aboutCertificates = (description >= 42 && description <= 49 && description != 47) ||
                                 description == kCertificateRequired;
  if (certificateAsked && aboutCertificates && !certificateGiven.empty())
    RefuseOpen(port, 0,
               Said(Phrase::ClientCertificateRefused,
                    {Said::Fact(certificateGiven), Said::Fact(AlertWords(description))}),
               NetworkFailure::ClientCertificate);
  constexpr int kHandshakeFailure = 40;  // what some servers say to a client without one
  // A handshake failure has many causes, so it counts as a wish for a certificate only when the
  // server asked for one; otherwise the general verdict below reports it.
  if (certificateAsked && (aboutCertificates || description == kHandshakeFailure))
    RefuseOpen(port, 0, FaultSaid(Fault::ClientCertificateRequired),
               NetworkFailure::ClientCertificate);
  RefuseOpen(port, 0, Said(Phrase::HandshakeRefused, {Said::Fact(AlertWords(description))}),
             NetworkFailure::TlsFailed);
}

// The flag picks both the phrase and the date, so the limit shown is the one that was missed:
// notAfter for an expired certificate, notBefore for one not valid yet.
Said OutOfDateReason(const CertificateFacts& of, bool issuer, bool expired) {
  return Said(expired ? Phrase::Expired : Phrase::NotYetValid,
              {WhoseCertificate(of, issuer), Said::Fact(expired ? of.notAfter : of.notBefore)});
}

}  // namespace tls
}  // namespace serial
