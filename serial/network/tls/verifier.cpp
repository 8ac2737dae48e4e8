/*
 * Decides whether a certificate names the host being connected to and whether its key and
 * signature are strong enough, and checks how a host address is written. NamesOf reads the DER
 * names into CertificateNames; NameMatches tests them against the host, and NameMismatchReason
 * words a failure. Addresses are compared as bytes, with AddressBytes parsing text and AddressText
 * writing it. Names that do not parse are marked malformed, and then nothing matches. WeaknessOf
 * and AddressFormProblem return an empty Said when they have no objection. No state is kept
 * between calls.
 */
#include "verifier.hpp"

#include "der.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace serial::tls {
namespace {

// Shifts bind tighter than '|', so each lead byte is its marker plus the top bits. U+00E9 takes
// the second branch: 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. The caller keeps cp within
// 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A directory string as UTF-8: BMPString (UCS-2) and UniversalString (UCS-4) converted, every
// other kind as its bytes (UTF8String, PrintableString, IA5String, TeletexString).
std::string DirectoryString(uint8_t tag, std::span<const uint8_t> bytes) {
  constexpr uint8_t kBmp = 0x1E, kUniversal = 0x1C;
  // Bytes per character in the fixed-width kinds; 0 marks the kinds copied as they are.
  const size_t width = tag == kBmp ? 2 : tag == kUniversal ? 4 : 0;
  if (width == 0) return {bytes.begin(), bytes.end()};
  std::string out;
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    uint32_t cp = 0;
    for (size_t i = 0; i < width; ++i) cp = cp << 8 | bytes[at + i];
    // Four bytes can hold more than Unicode's last code point. The cap keeps AppendUtf8 within
    // what four UTF-8 bytes can carry.
    AppendUtf8(out, std::min<uint32_t>(cp, 0x10FFFF));
  }
  return out;
}

// Returns false on any break in the structure. Names read before the break stay in the result, but
// NamesOf then sets malformed, so NameMatches does not use them.
bool ReadAltNames(std::span<const uint8_t> value, CertificateNames& names) {
  using der::kSequence;
  // GeneralName's context-specific tags [2] and [7].
  constexpr uint8_t kDnsName = 0x82, kIpAddress = 0x87;
  DerReader outer(value);
  uint8_t tag = 0;
  std::span<const uint8_t> list;
  // Bytes after the sequence also count as malformed.
  if (!outer.Next(tag, list) || tag != kSequence || !outer.Done()) return false;
  for (DerReader entries(list); !entries.Done();) {
    std::span<const uint8_t> entry;
    if (!entries.Next(tag, entry)) return false;
    // Other context-specific kinds, such as an e-mail address, are passed over: they name no host
    // but do not spoil the list.
    if (tag == kDnsName) {
      names.dns.emplace_back(entry.begin(), entry.end());
    } else if (tag == kIpAddress) {
      // IPv4 or IPv6, the same two lengths that AddressBytes yields for the comparison in
      // NameMatches.
      if (entry.size() != 4 && entry.size() != 16) return false;
      names.ips.emplace_back(entry.begin(), entry.end());
    } else if ((tag & 0xC0) != 0x80) {
      return false;  // a GeneralName is always context-specific
    }
  }
  return true;
}

// Walks a sequence of sets of attributes, each an OID with a value. A subject without a common
// name is still well formed and leaves names.common unset.
bool ReadCommonName(std::span<const uint8_t> subject, CertificateNames& names) {
  using der::kOid, der::kSequence, der::kSet;
  constexpr uint8_t kCommonName[] = {0x55, 0x04, 0x03};  // 2.5.4.3
  DerReader outer(subject);
  uint8_t tag = 0;
  std::span<const uint8_t> rdns;
  if (!outer.Next(tag, rdns) || tag != kSequence || !outer.Done()) return false;
  for (DerReader sets(rdns); !sets.Done();) {
    std::span<const uint8_t> set;
    if (!sets.Next(tag, set) || tag != kSet) return false;
    for (DerReader attributes(set); !attributes.Done();) {
      std::span<const uint8_t> attribute, oid, value;
      uint8_t valueTag = 0;
      if (!attributes.Next(tag, attribute) || tag != kSequence) return false;
      DerReader parts(attribute);
      if (!parts.Next(tag, oid) || tag != kOid || !parts.Next(valueTag, value) || !parts.Done())
        return false;
      // With several common names, the last one read stays.
      if (std::ranges::equal(oid, kCommonName)) names.common = DirectoryString(valueTag, value);
    }
  }
  return true;
}

// A zero byte inside a name could make code that reads C strings see a shorter name than the one
// compared here. The cast matters where char is signed: bytes from 0x80 up would be negative and
// pass for control bytes.
bool HasControlByte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// "a.b." and "a.b" are the same name.
std::string_view WithoutRootDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// Case and one final dot are ignored on both sides. Without a '*' the names must be equal.
bool DnsNameMatches(std::string_view pattern, std::string_view host) {
  if (pattern.empty() || HasControlByte(pattern)) return false;
  const std::string p = AsciiLower(WithoutRootDot(pattern)), h = AsciiLower(WithoutRootDot(host));
  if (p.find('*') == std::string::npos) return p == h;
  // Only "*.rest", rest of at least two labels and without another wildcard.
  if (!p.starts_with("*.")) return false;
  const std::string_view rest = std::string_view(p).substr(2);
  // rest.front() is reached only after a dot was found, so rest is not empty there.
  if (rest.find('*') != std::string_view::npos || rest.find('.') == std::string_view::npos ||
      rest.front() == '.')
    return false;
  const size_t dot = h.find('.');
  return dot != std::string::npos && dot > 0 && std::string_view(h).substr(dot + 1) == rest;
}

// Accepts only four decimal parts with three dots. Short forms such as "127.1" give nullopt.
std::optional<std::vector<uint8_t>> Ipv4Bytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const size_t start = at;
    unsigned value = 0;
    // Stopping at three digits keeps value at 999 or less. In "1234" the '4' stays unread and
    // fails as a missing dot or as text left over at the end.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    const size_t digits = at - start;
    // A leading zero is refused because some parsers read it as octal: "010" could mean 10 or 8.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  if (at != text.size()) return std::nullopt;
  return bytes;
}

// For "fe80::1", head holds fe80 and tail holds 1; head is then filled with zeros to seven groups
// and tail appended, which makes eight.
std::optional<std::vector<uint8_t>> Ipv6Bytes(std::string_view text) {
  // Groups before and after "::" (at most one), the last of them possibly an IPv4 address.
  std::vector<uint16_t> head, tail;
  std::vector<uint16_t>* groups = &head;
  bool compressed = false;
  size_t at = 0;
  // A leading "::" is taken here because the loop expects a group first. "::" alone skips the loop
  // and becomes eight zero groups.
  if (text.starts_with("::")) {
    compressed = true;
    groups = &tail;
    at = 2;
  }
  while (at < text.size()) {
    const size_t end = std::min(text.find(':', at), text.size());
    const std::string_view group = text.substr(at, end - at);
    if (group.find('.') != std::string_view::npos) {  // a dotted IPv4 tail
      // The dotted part fills the last two groups, so nothing may follow it.
      if (end != text.size()) return std::nullopt;
      const auto v4 = Ipv4Bytes(group);
      if (!v4) return std::nullopt;
      groups->push_back(static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups->push_back(static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      at = end;
      break;
    }
    // An empty group means a stray colon, as in ":1" or ":::".
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    groups->push_back(static_cast<uint16_t>(value));
    at = end;
    if (at == text.size()) break;
    if (text.substr(at).starts_with("::")) {
      // A second "::" would leave open how many zeros each one stands for.
      if (compressed) return std::nullopt;
      compressed = true;
      groups = &tail;
      at += 2;
    } else {
      ++at;  // one ':'
      // A single colon at the end, as in "1:", promises a group that does not come.
      if (at == text.size()) return std::nullopt;
    }
  }
  const size_t count = head.size() + tail.size();
  // "::" stands for at least one zero group, so at most seven may be written beside it. This must
  // precede the resize, where a tail longer than eight would make the subtraction wrap.
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  head.resize(8 - tail.size(), 0);
  head.insert(head.end(), tail.begin(), tail.end());
  std::vector<uint8_t> bytes;
  for (const uint16_t g : head) {
    bytes.push_back(static_cast<uint8_t>(g >> 8));
    bytes.push_back(static_cast<uint8_t>(g & 0xFF));
  }
  return bytes;
}

// Direction marks, embeddings, overrides and isolates: invisible characters that can make text
// display in another order than its bytes.
bool IsBidiControl(uint32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// An absent altNames and an empty one differ: hasAltNames is set even when the extension lists
// nothing or does not parse, and that rules out the common name in NameMatches. An empty subject
// is not an error.
CertificateNames NamesOf(std::optional<std::span<const uint8_t>> altNames,
                         std::span<const uint8_t> subject) {
  CertificateNames names;
  names.hasAltNames = altNames.has_value();
  if (names.hasAltNames && !ReadAltNames(*altNames, names)) names.malformed = true;
  if (!subject.empty() && !ReadCommonName(subject, names)) names.malformed = true;
  return names;
}

// A colon occurs in no IPv4 address, so it picks the parser. nullopt tells the callers to treat
// the text as a name.
std::optional<std::vector<uint8_t>> AddressBytes(std::string_view text) {
  text = text.substr(0, text.find('%'));  // a zone names an interface, not the address
  if (text.find(':') != std::string_view::npos) return Ipv6Bytes(text);
  return Ipv4Bytes(text);
}

// Gives the usual short form, without leading zeros and in lower case; AddressFormProblem compares
// the user's text with it. A length other than 4 or 16 gives "?".
std::string AddressText(std::span<const uint8_t> bytes) {
  char part[8];
  std::string text;
  if (bytes.size() == 4) {
    for (size_t i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(bytes[i]);
    return text;
  }
  if (bytes.size() != 16) return "?";
  uint16_t groups[8];
  for (size_t i = 0; i < 8; ++i)
    groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The longest run of two or more zero groups (the first of equals) becomes "::".
  size_t bestAt = 8, bestLength = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of equal runs stays: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1. With bestLength starting at 1, a lone zero group is written as 0.
    if (j - i > bestLength) {
      bestAt = i;
      bestLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  for (size_t i = 0; i < 8; ++i) {
    if (i == bestAt) {
      text += "::";
      // The loop's own ++i skips the last group of the run.
      i += bestLength - 1;
      continue;
    }
    // No colon at the start, nor after "::", which already ends in one.
    if (!text.empty() && !text.ends_with(':')) text += ':';
    std::snprintf(part, sizeof part, "%x", groups[i]);
    text += part;
  }
  return text;
}

// Changes only A to Z, whatever the locale, and leaves the bytes of UTF-8 sequences alone.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns an empty Said for a plain name or an address in its usual form. Otherwise it names the
// problem and, where the address can be read, shows the usual form.
Said AddressFormProblem(std::string_view host) {
  const Said shown = Said::Fact("'" + Printable(host) + "'");
  if (host.find(':') != std::string_view::npos) {
    const std::string_view bare = host.substr(0, host.find('%'));
    const auto bytes = Ipv6Bytes(bare);
    if (!bytes) return Said(Phrase::AddressNotIpv6, {shown});
    std::string usual = AddressText(*bytes);
    const bool mapped =
        std::all_of(bytes->begin(), bytes->begin() + 10, [](uint8_t b) { return b == 0; }) &&
        (*bytes)[10] == 0xFF && (*bytes)[11] == 0xFF;
    if (bare == usual) return {};
    if (mapped) {  // RFC 5952 writes a mapped IPv4 address with its dotted tail
      usual = "::ffff:" + AddressText(std::span<const uint8_t>(*bytes).subspan(12));
      if (bare == usual) return {};
    }
    // The suggestion keeps the zone, which is cut off only for the comparison: "FE80::1%eth0" is
    // answered with "[fe80::1%eth0]".
    return Said(Phrase::AddressIpv6Unusual,
                {shown, Said::Fact("[" + usual + Printable(host.substr(bare.size())) + "]")});
  }
  std::string_view name = host;
  const bool rootDot = name.ends_with('.');
  if (rootDot) name.remove_suffix(1);
  const size_t dot = name.rfind('.');
  // The last label decides whether this is meant as a number: "127.1" and "0x7f000001" are,
  // "1.example" is not.
  const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  const bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                   std::all_of(last.begin() + 2, last.end(), [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                   });
  const bool digits = !last.empty() && std::all_of(last.begin(), last.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!hex && !digits) return {};  // a name: no top-level domain is a number
  if (!rootDot && Ipv4Bytes(name)) return {};
  if (rootDot && Ipv4Bytes(name))
    return Said(Phrase::AddressTrailingDot, {shown, Said::Fact(std::string(name))});
  return Said(Phrase::AddressUnusual, {shown});
}

// Malformed names match nothing, even if some entries were read before the fault.
bool NameMatches(const CertificateNames& names, std::string_view host) {
  if (names.malformed || host.empty()) return false;
  if (const auto address = AddressBytes(host))
    return std::ranges::any_of(names.ips, [&](const auto& ip) { return ip == *address; });
  if (HasControlByte(host)) return false;
  // Once the extension is present it alone counts, even without a DNS entry; the common name
  // serves only certificates that lack it.
  if (names.hasAltNames)
    return std::ranges::any_of(names.dns,
                               [&](const std::string& d) { return DnsNameMatches(d, host); });
  return names.common && DnsNameMatches(*names.common, host);
}

// Assumes that NameMatches has already said no, and looks for the most telling reason: unreadable
// names, then an address written in the wrong kind of field, then the list of names found.
Said NameMismatchReason(const CertificateNames& names, std::string_view host) {
  const Said shown = Said::Fact(Printable(host));
  if (names.malformed) return Said(Phrase::NamesMalformed, {shown});
  if (AddressBytes(host)) {
    const std::string lower = AsciiLower(host);
    if (std::ranges::any_of(names.dns,
                            [&](const std::string& d) { return AsciiLower(d) == lower; }))
      return Said(Phrase::NamedAsDns, {shown});
    if (!names.hasAltNames && names.common && AsciiLower(*names.common) == lower)
      return Said(Phrase::NamedAsCommonName, {shown});
  }
  std::string list;
  for (const std::string& d : names.dns) list += (list.empty() ? "" : ", ") + Printable(d);
  for (const auto& ip : names.ips) list += (list.empty() ? "" : ", ") + AddressText(ip);
  // The common name is listed only where NameMatches would have considered it, so the message does
  // not offer a name that could not match.
  if (list.empty() && !names.hasAltNames && names.common) list = Printable(*names.common);
  return Said(Phrase::NamedOthers, {list.empty() ? Said(Phrase::NoName) : Said::Fact(list), shown});
}

// The key is judged first, then the signature. The key table lists what is accepted, so an unknown
// algorithm counts as weak; the signature table lists what is refused, so an OID without a row
// passes.
Said WeaknessOf(const KeyAndSignature& c, bool anchor) {
  const struct {
    const char* algorithm;
    int least;
  } kKeys[] = {{"RSA", 2048}, {"RSA-PSS", 2048}, {"DSA", 2048},
               {"EC", 256},   {"Ed25519", 256},  {"Ed448", 456}};
  const auto* key =
      std::ranges::find_if(kKeys, [&](const auto& k) { return c.keyAlgorithm == k.algorithm; });
  if (key == std::end(kKeys))
    return Said(Phrase::WeakKeyKind, {Said::Fact(Printable(c.keyAlgorithm))});
  // From here on the algorithm equals a name in the table, so it is shown without Printable.
  if (c.keyBits <= 0) return Said(Phrase::WeakKeyUnsized, {Said::Fact(c.keyAlgorithm)});
  if (c.keyBits < key->least)
    return Said(Phrase::WeakKeySize,
                {Said::Fact(std::to_string(c.keyBits)), Said::Fact(c.keyAlgorithm),
                 Said::Fact(std::to_string(key->least))});
  // An anchor is trusted for being in the trust store, not for the signature on it, so only its
  // key is judged.
  if (anchor) return {};
  const struct {
    const char* oid;
    const char* hash;
  } kWeak[] = {
      {"1.2.840.113549.1.1.2", "MD2"},   {"1.2.840.113549.1.1.3", "MD4"},
      {"1.2.840.113549.1.1.4", "MD5"},   {"1.3.14.3.2.3", "MD5"},
      {"1.2.840.113549.1.1.5", "SHA-1"}, {"1.3.14.3.2.29", "SHA-1"},
      {"1.2.840.10040.4.3", "SHA-1"},    {"1.3.14.3.2.27", "SHA-1"},
      {"1.2.840.10045.4.1", "SHA-1"},    {"1.3.14.3.2.26", "SHA-1"},
      {"1.2.840.113549.2.5", "MD5"},     {"1.2.840.113549.2.2", "MD2"},
      {"1.2.840.113549.2.4", "MD4"},
  };
  // RSASSA-PSS names its hash in its parameters (SHA-1 when they name none).
  const std::string& signature = c.pssHashOid.empty() ? c.signatureOid : c.pssHashOid;
  // Must come before the table: "?" equals no row there and would pass as no weakness.
  if (signature == "?") return Said(Phrase::WeakPssParameters);
  for (const auto& w : kWeak)
    if (signature == w.oid) return Said(Phrase::WeakSignature, {Said::Fact(w.hash)});
  return {};
}

// Makes text from a certificate or a user fit to show in a message: control bytes, for example,
// become \xNN, so a line feed shows as \x0A.
std::string Printable(std::string_view text) {
  std::string out;
  const auto escape = [&](std::string_view bytes) {
    char hex[8];
    for (const char c : bytes) {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  };
  for (size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F)
        escape(text.substr(at, 1));
      else
        out += static_cast<char>(b);
      ++at;
      continue;
    }
    // A whole UTF-8 sequence, shortest form, no surrogate; anything else byte by byte.
    const size_t length = b >= 0xF0 && b <= 0xF4  ? 4
                          : b >= 0xE0             ? 3
                          : b >= 0xC2 && b < 0xE0 ? 2
                                                  : 0;
    uint32_t cp = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool whole = length > 0 && at + length <= text.size();
    for (size_t i = 1; whole && i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      whole = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    whole = whole && !(length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
            !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    // Only one byte is escaped before decoding starts again at the next, so a broken sequence does
    // not swallow the readable character after it.
    if (!whole) {
      escape(text.substr(at, 1));
      ++at;
      continue;
    }
    // These decode correctly but would act on the display instead of showing. U+202E, the bytes E2
    // 80 AE, is written as \xE2\x80\xAE.
    if (cp < 0xA0 || IsBidiControl(cp))  // C1 controls and text direction overrides
      escape(text.substr(at, length));
    else
      out += text.substr(at, length);
    at += length;
  }
  return out;
}

}  // namespace serial::tls
