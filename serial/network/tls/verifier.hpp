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

#include "certificate.hpp"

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
// contents; nothing when the certificate has none, where an empty value is a malformed one)
// and the subject's DER (a Name).
CertificateNames NamesOf(std::optional<std::span<const uint8_t>> altNames,
                         std::span<const uint8_t> subject);

// An address's 4 or 16 bytes from its text ("127.0.0.1", "::1", "fe80::1%eth0"); nothing for a
// name that is no address.
std::optional<std::vector<uint8_t>> AddressBytes(std::string_view text);
// "127.0.0.1", "2001:db8::1" (RFC 5952); "?" for a length that is no address's.
std::string AddressText(std::span<const uint8_t> bytes);

// Why a host is no name and no address in the one form every reader takes the same way ("" when
// it is): the resolver reads "010.0.0.1" as 8.0.0.1, a certificate check as a DNS name, OpenSSL
// as 10.0.0.1; "127.1" and "2130706433" are addresses to the resolver only. So a host whose last
// label is a number is an IPv4 address of four decimal parts without leading zeros, a trailing
// dot makes no address, and an IPv6 address is written as RFC 5952 writes it.
Said AddressFormProblem(std::string_view host);

// ASCII letters in lower case, every other byte as it is (names compare without case).
std::string AsciiLower(std::string_view text);

// Whether the certificate is for the host, as RFC 6125 says: DNS entries first, the common name
// only when the certificate has no subjectAltName at all; an address only against iPAddress
// entries; a wildcard only as the whole leftmost label, with at least two labels after it. A
// name with a NUL or any other control byte, or names that did not decode, fit nothing.
bool NameMatches(const CertificateNames& names, std::string_view host);

// Why the certificate is not for the host, in the words both sessions use.
Said NameMismatchReason(const CertificateNames& names, std::string_view host);

// What makes a certificate too weak to trust ("" when nothing does), from one table: an RSA
// (RSA-PSS too) or DSA key of fewer than 2048 bits, an EC key of fewer than 256, a key of another
// kind or whose size cannot be read; unless it is the trust anchor (whose own signature vouches
// for nothing), a signature made with MD2, MD4, MD5 or SHA-1, RSASSA-PSS's hash included.
Said WeaknessOf(const KeyAndSignature& certificate, bool anchor);

// Text from a certificate as it may be shown: control bytes (and the escape sequences they start),
// DEL, C1 controls, text-direction overrides and bytes that are no UTF-8 as \xHH.
std::string Printable(std::string_view text);

}  // namespace serial::tls
