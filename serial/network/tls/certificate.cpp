/*
 * Takes X.509 certificates apart and answers questions about them: which key and signature
 * algorithms they use, how large the key is, and whether the name constraints of a chain's CAs
 * allow the leaf's names. ReadCertificate comes first; the parts it returns point into the
 * caller's DER bytes, so those must outlive them. KeyAndSignatureOf works on these parts, and
 * NameConstraintViolation reads the certificates of a chain one by one through the same function.
 * PemBlocks turns PEM text into DER blocks, and IsTrustedAnchor compares a certificate with a list
 * byte for byte.
 */
#include "certificate.hpp"

#include <algorithm>
#include <array>

#include "der.hpp"
#include "verifier.hpp"

namespace serial::tls {
namespace {

using der::kInteger, der::kOid, der::kSequence;
// 0xA0 and 0xA3 are the explicit tags [0] and [3]: context class 0x80, constructed 0x20, plus the
// number.
constexpr uint8_t kBitString = 0x03, kVersion = 0xA0, kExtensions = 0xA3, kBoolean = 0x01;

template <size_t N>
bool Is(std::span<const uint8_t> oid, const std::array<uint8_t, N>& known) {
  // The lengths must match too, so a longer OID that merely begins with a known one is not taken
  // for it.
  return std::ranges::equal(oid, known);
}

// 2.5.29.17 subjectAltName, 2.5.29.30 nameConstraints.
constexpr std::array<uint8_t, 3> kAltNamesOid{0x55, 0x1D, 0x11};
constexpr std::array<uint8_t, 3> kNameConstraintsOid{0x55, 0x1D, 0x1E};
// Keys: rsaEncryption, RSASSA-PSS, id-dsa, id-ecPublicKey, Ed25519, Ed448.
constexpr std::array<uint8_t, 9> kRsa{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr std::array<uint8_t, 9> kRsaPss{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
constexpr std::array<uint8_t, 7> kDsa{0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
constexpr std::array<uint8_t, 7> kEc{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::array<uint8_t, 3> kEd25519{0x2B, 0x65, 0x70};
constexpr std::array<uint8_t, 3> kEd448{0x2B, 0x65, 0x71};

// The significant bits of an unsigned big-endian INTEGER's contents.
int BitsOf(std::span<const uint8_t> integer) {
  while (!integer.empty() && integer.front() == 0) integer = integer.subspan(1);
  // 0 means that no size could be told, here and in the callers; the cap also keeps the bit count
  // well within an int.
  if (integer.empty() || integer.size() > 8192) return 0;
  // For 01 00 01 the two lower bytes give 16 bits and the top byte, 1, adds one more: 17.
  int bits = static_cast<int>(integer.size() - 1) * 8;
  for (uint8_t top = integer.front(); top != 0; top >>= 1) ++bits;
  return bits;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, in the key's bits.
int RsaBits(std::span<const uint8_t> key) {
  DerReader outer(key);
  std::span<const uint8_t> fields, modulus, exponent;
  if (!outer.Expect(kSequence, fields) || !outer.Done()) return 0;
  DerReader f(fields);
  if (!f.Expect(kInteger, modulus) || !f.Expect(kInteger, exponent) || !f.Done()) return 0;
  // DER integers are signed, so a positive modulus whose top bit is set carries a leading 00,
  // which BitsOf strips.
  if (!modulus.empty() && (modulus[0] & 0x80) != 0) return 0;  // negative
  return BitsOf(modulus);
}

// Dss-Parms ::= SEQUENCE { p, q, g }: the size of p.
int DsaBits(std::span<const uint8_t> parameters) {
  DerReader outer(parameters);
  std::span<const uint8_t> fields, p;
  if (!outer.Expect(kSequence, fields) || !outer.Done()) return 0;
  DerReader f(fields);
  return f.Expect(kInteger, p) ? BitsOf(p) : 0;
}

// A named curve's order in bits; 0 for a curve not named here (explicit parameters too).
int CurveBits(std::span<const uint8_t> parameters) {
  DerReader outer(parameters);
  std::span<const uint8_t> curve;
  // Explicit parameters are a SEQUENCE, not an OID, so they end here.
  if (!outer.Expect(kOid, curve) || !outer.Done()) return 0;
  // The order can differ in length from the field: that of secp224k1 has 225 bits.
  const struct {
    const char* oid;
    int bits;
  } kCurves[] = {
      {"1.2.840.10045.3.1.1", 192},  {"1.3.132.0.33", 224},          {"1.2.840.10045.3.1.7", 256},
      {"1.3.132.0.10", 256},         {"1.3.132.0.34", 384},          {"1.3.132.0.35", 521},
      {"1.3.36.3.3.2.8.1.1.7", 256}, {"1.3.36.3.3.2.8.1.1.11", 384}, {"1.3.36.3.3.2.8.1.1.13", 512},
      {"1.3.132.0.31", 192},         {"1.3.132.0.32", 225},
  };
  const std::string text = OidText(curve);
  for (const auto& c : kCurves)
    if (text == c.oid) return c.bits;
  return 0;
}

// RSASSA-PSS-params: SEQUENCE { [0] hashAlgorithm DEFAULT sha1, ... }: the hash's OID.
std::string PssHash(std::span<const uint8_t> parameters) {
  const std::string sha1 = "1.3.14.3.2.26";
  DerReader outer(parameters);
  std::span<const uint8_t> fields, hash, oid, rest;
  // Absent parameters, like an absent [0] field below, mean the default hash; "?" is kept for
  // parameters that do not decode.
  if (outer.Done()) return sha1;
  if (!outer.Expect(kSequence, fields) || !outer.Done()) return "?";
  DerReader f(fields);
  if (f.PeekTag() != 0xA0) return sha1;
  if (!f.Expect(0xA0, hash)) return "?";
  DerReader h(hash);
  if (!der::ReadAlgorithm(h, oid, rest)) return "?";
  return OidText(oid);
}

// The value of each extension this file reads.
bool ReadExtensions(std::span<const uint8_t> wrapped, CertificateParts& parts) {
  DerReader outer(wrapped);
  std::span<const uint8_t> list;
  if (!outer.Expect(kSequence, list) || !outer.Done()) return false;
  for (DerReader entries(list); !entries.Done();) {
    std::span<const uint8_t> extension, oid, value, critical;
    if (!entries.Expect(kSequence, extension)) return false;
    DerReader e(extension);
    if (!e.Expect(kOid, oid)) return false;
    // The critical flag is left out when false, so it is stepped over only if its tag is there.
    if (e.PeekTag() == kBoolean && !e.Expect(kBoolean, critical)) return false;
    if (!e.Expect(der::kOctetString, value) || !e.Done()) return false;
    auto* slot = Is(oid, kAltNamesOid)          ? &parts.altNames
                 : Is(oid, kNameConstraintsOid) ? &parts.nameConstraints
                                                : nullptr;
    // Other extensions are passed over, but only after their structure was checked above.
    if (slot == nullptr) continue;
    if (slot->has_value()) return false;  // an extension twice: RFC 5280 forbids it
    *slot = value;
  }
  return true;
}

// Base64 (RFC 4648) with white space between the characters; nothing when a character or the
// padding is wrong.
std::optional<std::vector<uint8_t>> Base64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0, padding = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      // Padding counts as six zero bits, so the last group still fills up to four characters; the
      // bytes it adds are cut off at the end.
      v = 0;
    } else if (v < 0 || padding > 0) {
      return std::nullopt;
    }
    bits = bits << 6 | static_cast<uint32_t>(v);
    // "TWE=" gathers 0x4D6100, is written as 4D 61 00, and loses one byte for its one '=': 4D 61.
    if (++count % 4 == 0) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
    }
  }
  // Whole groups with at most two '=' leave at least three bytes in out whenever there is padding,
  // so the resize cannot go below zero.
  if (count % 4 != 0 || padding > 2) return std::nullopt;
  out.resize(out.size() - static_cast<size_t>(padding));
  return out;
}

// The leaf's names that name constraints judge.
struct LeafNames {
  std::vector<std::string> dns;
  std::vector<std::vector<uint8_t>> ips;
};

// RFC 5280's DNS subtree: the name itself or a name under it; ".example" names under it only;
// an empty base every name.
bool InDnsSubtree(std::string_view name, std::string_view base) {
  if (base.empty()) return true;
  const std::string n = AsciiLower(name), b = AsciiLower(base);
  // The base ".example.com" takes "radio.example.com" but not "example.com" itself.
  if (b.front() == '.') return n.size() > b.size() && n.ends_with(b);
  // The dot check keeps to whole labels: under "example.com", "radio.example.com" has a dot at
  // index 17 - 11 - 1 = 5, while "badexample.com" has a 'd' at index 2 and fails.
  return n == b || (n.size() > b.size() && n.ends_with(b) && n[n.size() - b.size() - 1] == '.');
}

// An iPAddress subtree: an address and its mask, 8 or 32 bytes.
bool InIpSubtree(std::span<const uint8_t> address, std::span<const uint8_t> base) {
  // The base must be twice the address's length, so an IPv4 address never matches an IPv6 subtree,
  // nor the reverse.
  if (base.size() != 2 * address.size()) return false;
  for (size_t i = 0; i < address.size(); ++i) {
    const uint8_t mask = base[address.size() + i];
    if ((address[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

struct Subtrees {
  std::vector<std::string> dns;
  std::vector<std::vector<uint8_t>> ips;
};

// GeneralSubtrees: SEQUENCE OF GeneralSubtree { base GeneralName, [0] minimum, [1] maximum }.
bool ReadSubtrees(std::span<const uint8_t> list, Subtrees& into) {
  // Inside a GeneralName these are the primitive context tags [2] and [7].
  constexpr uint8_t kDnsName = 0x82, kIpAddress = 0x87;
  for (DerReader subtrees(list); !subtrees.Done();) {
    std::span<const uint8_t> subtree, base;
    uint8_t tag = 0;
    if (!subtrees.Expect(kSequence, subtree)) return false;
    DerReader s(subtree);
    if (!s.Next(tag, base)) return false;
    if (tag == kDnsName) into.dns.emplace_back(base.begin(), base.end());
    if (tag == kIpAddress) {
      // A wrong length fails the whole list, which NameConstraintViolation reports as constraints
      // that do not decode.
      if (base.size() != 8 && base.size() != 32) return false;
      into.ips.emplace_back(base.begin(), base.end());
    }
  }
  return true;
}

Said Denied(const std::string& name, bool excluded) {
  return Said(excluded ? Phrase::ConstraintExcludes : Phrase::ConstraintDoesNotPermit,
              {Said::Fact(Printable(name))});
}

}  // namespace

// Only the structure is read: the serial, issuer, validity and signature are stepped over, not
// judged. Bytes left over after the certificate make it fail.
std::optional<CertificateParts> ReadCertificate(std::span<const uint8_t> der) {
  CertificateParts parts;
  DerReader outer(der);
  std::span<const uint8_t> certificate, tbs, serial, innerOid, innerParameters, issuer, validity,
      spki, keyBits, signature, version;
  if (!outer.Expect(kSequence, certificate) || !outer.Done()) return std::nullopt;
  DerReader c(certificate);
  if (!c.Expect(kSequence, tbs) ||
      !der::ReadAlgorithm(c, parts.signatureAlgorithm, parts.signatureParameters) ||
      !c.Expect(kBitString, signature) || !c.Done())
    return std::nullopt;
  DerReader t(tbs);
  // The version is left out in a v1 certificate, where the serial comes first.
  if (t.PeekTag() == kVersion && !t.Expect(kVersion, version)) return std::nullopt;
  if (!t.Expect(kInteger, serial) || !der::ReadAlgorithm(t, innerOid, innerParameters) ||
      !t.Expect(kSequence, issuer) || !t.Expect(kSequence, validity))
    return std::nullopt;
  // The subject whole, tag and length too, as NamesOf reads a Name.
  const uint8_t* subjectStart = validity.data() + validity.size();
  std::span<const uint8_t> subjectContents;
  if (!t.Expect(kSequence, subjectContents)) return std::nullopt;
  // DER fields adjoin, so the subject's tag sits right where the validity ends: a 20-byte content
  // behind a 2-byte header gives a span of 22 bytes.
  parts.subject = {subjectStart, static_cast<size_t>(subjectContents.data() +
                                                     subjectContents.size() - subjectStart)};
  if (!t.Expect(kSequence, spki)) return std::nullopt;
  DerReader k(spki);
  if (!der::ReadAlgorithm(k, parts.keyAlgorithm, parts.keyParameters) ||
      !k.Expect(kBitString, keyBits) || !k.Done() || keyBits.empty() || keyBits[0] != 0)
    return std::nullopt;
  // The first byte of a BIT STRING counts its unused bits; it was checked to be 0 and is no part
  // of the key.
  parts.key = keyBits.subspan(1);
  while (!t.Done()) {  // issuerUniqueID [1], subjectUniqueID [2], extensions [3]
    uint8_t tag = 0;
    std::span<const uint8_t> field;
    if (!t.Next(tag, field)) return std::nullopt;
    if (tag == kExtensions && !ReadExtensions(field, parts)) return std::nullopt;
  }
  return parts;
}

std::string OidText(std::span<const uint8_t> oid) {
  // A set top bit says that more bytes follow, so an OID ending in one is cut short.
  if (oid.empty() || (oid.back() & 0x80) != 0) return "?";
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (const uint8_t b : oid) {
    // Checked before the shift, which would otherwise push the top bits of a very long number out.
    if (value > (UINT64_MAX >> 7)) return "?";
    // Seven bits per byte, high ones first: 86 48 gives 6 * 128 + 72 = 840.
    value = value << 7 | (b & 0x7F);
    if (b & 0x80) continue;
    if (first) {
      // The first number packs two, as 40 * top + second: 0x2A is 42, so "1.2", and 0x55 is 85, so
      // "2.5". Under 2 the second may exceed 39, hence no upper bound there.
      const uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  return text;
}

KeyAndSignature KeyAndSignatureOf(const CertificateParts& c) {
  KeyAndSignature k;
  k.signatureOid = OidText(c.signatureAlgorithm);
  // This OID, RSASSA-PSS, does not name its hash; the parameters do.
  if (k.signatureOid == "1.2.840.113549.1.1.10") k.pssHashOid = PssHash(c.signatureParameters);
  if (Is(c.keyAlgorithm, kRsa) || Is(c.keyAlgorithm, kRsaPss)) {
    k.keyAlgorithm = Is(c.keyAlgorithm, kRsa) ? "RSA" : "RSA-PSS";
    k.keyBits = RsaBits(c.key);
  } else if (Is(c.keyAlgorithm, kDsa)) {
    k.keyAlgorithm = "DSA";
    k.keyBits = DsaBits(c.keyParameters);
  } else if (Is(c.keyAlgorithm, kEc)) {
    k.keyAlgorithm = "EC";
    // The size comes from the curve named in the parameters, not from the length of the key's
    // point.
    k.keyBits = CurveBits(c.keyParameters);
  } else if (Is(c.keyAlgorithm, kEd25519)) {
    k.keyAlgorithm = "Ed25519";
    k.keyBits = c.key.size() == 32 ? 256 : 0;  // as OpenSSL counts it
  } else if (Is(c.keyAlgorithm, kEd448)) {
    k.keyAlgorithm = "Ed448";
    k.keyBits = c.key.size() == 57 ? 456 : 0;
  } else {
    k.keyAlgorithm = OidText(c.keyAlgorithm);
  }
  return k;
}

// Gives one entry per BEGIN marker, in order. A block that does not decode leaves an empty entry
// instead of vanishing, so the caller can notice it.
std::vector<std::vector<uint8_t>> PemBlocks(std::string_view text, std::string_view kind) {
  const std::string begin = "-----BEGIN " + std::string(kind) + "-----",
                    end = "-----END " + std::string(kind) + "-----";
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
    at += begin.size();
    const size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) {
      blocks.emplace_back();  // a block without its end does not decode
      break;
    }
    blocks.push_back(Base64(text.substr(at, stop - at)).value_or(std::vector<uint8_t>{}));
    at = stop + end.size();
  }
  return blocks;
}

bool IsTrustedAnchor(std::span<const uint8_t> top,
                     const std::vector<std::vector<uint8_t>>& trusted) {
  // The empty check matters because PemBlocks leaves empty entries, and an empty certificate would
  // equal one of those.
  return !top.empty() && std::ranges::any_of(trusted, [&](const std::vector<uint8_t>& t) {
    return std::ranges::equal(t, top);
  });
}

// Expects the leaf first and its CAs after it. An empty Said means no objection; a certificate or
// constraint that does not decode is an objection of its own.
Said NameConstraintViolation(const std::vector<std::vector<uint8_t>>& chain) {
  if (chain.empty()) return {};
  const auto leaf = ReadCertificate(chain.front());
  if (!leaf) return Said(Phrase::CertificateNotDecoded);
  const CertificateNames names = NamesOf(leaf->altNames, leaf->subject);
  // A common name is added below only if it could be a host name: "radio.example" is judged,
  // "Station 5" is not, for its space.
  LeafNames judged{names.dns, names.ips};
  // Without a subjectAltName the common name stands for a DNS name, and is judged as one.
  if (!leaf->altNames && names.common && !AddressBytes(*names.common) &&
      names.common->find_first_of(" @") == std::string::npos && !names.common->empty())
    judged.dns.push_back(*names.common);
  for (size_t i = 1; i < chain.size(); ++i) {
    const auto ca = ReadCertificate(chain[i]);
    if (!ca) return Said(Phrase::ChainNotDecoded);
    if (!ca->nameConstraints) continue;
    // Fresh for each CA, so a name has to satisfy every one of them; merged lists would let one CA
    // widen what another permits.
    Subtrees permitted, excluded;
    DerReader outer(*ca->nameConstraints);
    std::span<const uint8_t> fields, list;
    uint8_t tag = 0;
    if (!outer.Expect(kSequence, fields) || !outer.Done())
      return Said(Phrase::ConstraintsNotDecoded);
    // [0] holds the permitted subtrees, [1] the excluded ones; another tag here counts as
    // undecodable.
    for (DerReader f(fields); !f.Done();) {
      if (!f.Next(tag, list) || (tag != 0xA0 && tag != 0xA1) ||
          !ReadSubtrees(list, tag == 0xA0 ? permitted : excluded))
        return Said(Phrase::ConstraintsNotDecoded);
    }
    for (const std::string& d : judged.dns) {
      // Exclusion is tested first and wins: with "example.com" permitted and "lab.example.com"
      // excluded, "a.lab.example.com" is denied and "radio.example.com" passes.
      if (std::ranges::any_of(excluded.dns,
                              [&](const std::string& b) { return InDnsSubtree(d, b); }))
        return Denied(d, true);
      // No permitted DNS entry means no such limit from this CA; once there is one, the name must
      // lie under at least one of them.
      if (!permitted.dns.empty() && std::ranges::none_of(permitted.dns, [&](const std::string& b) {
            return InDnsSubtree(d, b);
          }))
        return Denied(d, false);
    }
    // Addresses are judged apart from names: a CA that permits only DNS subtrees puts no limit on
    // them.
    for (const auto& ip : judged.ips) {
      if (std::ranges::any_of(excluded.ips, [&](const auto& b) { return InIpSubtree(ip, b); }))
        return Denied(AddressText(ip), true);
      if (!permitted.ips.empty() &&
          std::ranges::none_of(permitted.ips, [&](const auto& b) { return InIpSubtree(ip, b); }))
        return Denied(AddressText(ip), false);
    }
  }
  return {};
}

}  // namespace serial::tls
