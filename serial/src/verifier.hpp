#pragma once
// What both TLS sessions check of a server certificate's names, and how every name is shown,
// written once and without the platform: the system decodes the certificate and builds the chain,
// this file reads the names from their DER as they are and says whether they fit the host.
// A certificate's own words go nowhere unescaped: a subject may hold escape sequences that would
// repaint a terminal, a DNS name a NUL that a C string would cut.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace serial::tls {

// The names a certificate carries, from its DER. dns and common keep every byte (a NUL too).
struct CertificateNames {
  std::vector<std::string> dns;           // subjectAltName dNSName entries
  std::vector<std::vector<uint8_t>> ips;  // subjectAltName iPAddress entries (4 or 16 bytes)
  std::optional<std::string> common;      // the subject's last common name, as UTF-8
  bool hasAltNames = false;               // the certificate has the extension
  bool malformed = false;                 // the extension or the subject did not decode
};

// The names of a certificate from the subjectAltName extension's value (its OCTET STRING's
// contents; empty when the certificate has none) and the subject's DER (a Name).
CertificateNames NamesOf(std::span<const uint8_t> altNames, std::span<const uint8_t> subject);

// An address's 4 or 16 bytes from its text ("127.0.0.1", "::1", "fe80::1%eth0"); nothing for a
// name that is no address.
std::optional<std::vector<uint8_t>> AddressBytes(std::string_view text);
// "127.0.0.1", "2001:db8::1" (RFC 5952); "?" for a length that is no address's.
std::string AddressText(std::span<const uint8_t> bytes);

// Whether the certificate is for the host, as RFC 6125 says: DNS entries first, the common name
// only when the certificate has no subjectAltName at all; an address only against iPAddress
// entries; a wildcard only as the whole leftmost label, with at least two labels after it. A
// name with a NUL or any other control byte, or names that did not decode, fit nothing.
bool NameMatches(const CertificateNames& names, std::string_view host);

// Why the certificate is not for the host, in the words both sessions use.
std::string NameMismatchReason(const CertificateNames& names, std::string_view host);

// A certificate's key and signature, as the system decoded them.
struct KeyAndSignature {
  std::string keyAlgorithm;  // "RSA", "DSA", "EC", or another name
  int keyBits = 0;
  std::string signatureOid;  // the signature algorithm's OID, dotted ("1.2.840.113549.1.1.11")
};
// What makes a certificate too weak to trust ("" when nothing does): an RSA or DSA key of fewer
// than 2048 bits, an EC key of fewer than 256; unless it is the trust anchor (whose own signature
// vouches for nothing), a signature made with MD2, MD5 or SHA-1.
std::string WeaknessOf(const KeyAndSignature& certificate, bool anchor);

// Text from a certificate as it may be shown: control bytes (and the escape sequences they start),
// DEL, C1 controls, text-direction overrides and bytes that are no UTF-8 as \xHH.
std::string Printable(std::string_view text);

}  // namespace serial::tls
