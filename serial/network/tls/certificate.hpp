#pragma once
// A certificate read from its DER without the platform: the parts the shared verifier judges (the
// key and its size, the signature and its hash, the names, the name constraints), so that both
// TLS sessions measure a certificate the same way whatever their system decodes or leaves out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/said.hpp"

namespace serial::tls {

// The parts of an X.509 certificate, as views into its DER.
struct CertificateParts {
  std::span<const uint8_t> subject;                                  // the subject's Name, whole
  std::span<const uint8_t> keyAlgorithm, keyParameters;              // the key's OID and parameters
  std::span<const uint8_t> key;                                      // the subjectPublicKey's bits
  std::span<const uint8_t> signatureAlgorithm, signatureParameters;  // the outer one
  std::optional<std::span<const uint8_t>> altNames;         // subjectAltName's value, when present
  std::optional<std::span<const uint8_t>> nameConstraints;  // nameConstraints' value, when present
};
// Nothing when the DER is no certificate.
std::optional<CertificateParts> ReadCertificate(std::span<const uint8_t> der);

// An OID's dotted text ("1.2.840.113549.1.1.11") from its contents; "?" when it does not decode.
std::string OidText(std::span<const uint8_t> oid);

// A certificate's key and signature as the strength rules read them.
struct KeyAndSignature {
  std::string keyAlgorithm;  // "RSA", "RSA-PSS", "DSA", "EC", "Ed25519", "Ed448", else the OID
  int keyBits = 0;           // counted from the key itself; 0 when it cannot be read
  std::string signatureOid;  // the signature algorithm's OID, dotted
  std::string pssHashOid;    // for RSASSA-PSS, the hash its parameters name (SHA-1 when none)
};
KeyAndSignature KeyAndSignatureOf(const CertificateParts& certificate);

// The DER of every PEM block of that kind ("CERTIFICATE") in a text, in order; a block whose
// base64 does not decode gives an empty entry, so that a caller can refuse the whole text.
std::vector<std::vector<uint8_t>> PemBlocks(std::string_view text, std::string_view kind);

// Whether a chain's top is one of the trusted certificates: the same encoding byte for byte, not
// a certificate that only shares its issuer and serial number.
bool IsTrustedAnchor(std::span<const uint8_t> top,
                     const std::vector<std::vector<uint8_t>>& trusted);

// Why the name constraints of the leaf's issuers forbid the leaf's names ("" when none do): the
// DNS and IP subtrees, permitted and excluded, of every CA above the leaf, applied to the leaf's
// DNS and IP entries and, when it has no subjectAltName, to a common name that is a host name.
// chain: the leaf first, then its issuers, each as DER.
Said NameConstraintViolation(const std::vector<std::vector<uint8_t>>& chain);

}  // namespace serial::tls
