/*
 * Decodes PKCS#8 private keys from DER, plain or encrypted, and derives the decryption key with
 * PBKDF2 over an HMAC the caller supplies. For an encrypted key, ReadEncryptedPrivateKeyInfo
 * yields the salt, iterations, IV and ciphertext; the caller runs Pbkdf2 for keyBytes bytes,
 * deciphers, and gives the result to OpenedKey, which ends in ReadPrivateKeyInfo. While parsing,
 * spans point into the caller's buffer, but whatever is returned has been copied out of it. In the
 * helpers an empty Said means no problem was found, so each caller stops at the first one that is
 * not empty.
 */
#include "private_key.hpp"

#include <algorithm>

#include "der.hpp"
#include "tls_file.hpp"

namespace serial::tls {
namespace {

// 1.2.840.113549.1.1.1 (RSA), 1.2.840.113549.1.5.13 (PBES2) and .12 (PBKDF2),
// 1.2.840.113549.2.7, 9, 10 and 11 (HMAC with SHA-1, -256, -384, -512),
// 2.16.840.1.101.3.4.1.2, 22 and 42 (AES-128, -192, -256 in CBC mode).
constexpr uint8_t kRsa[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr uint8_t kPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr uint8_t kPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr uint8_t kHmac[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02};
constexpr uint8_t kAes[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01};
// Serves as the IV's exact length, the unit the ciphertext must divide into, and the largest
// padding value.
constexpr size_t kAesBlock = 16;

bool Is(std::span<const uint8_t> oid, std::span<const uint8_t> known) {
  return std::ranges::equal(oid, known);
}

// The last arc of an OID under a known prefix of single-byte arcs, or -1.
int ArcUnder(std::span<const uint8_t> oid, std::span<const uint8_t> prefix) {
  // The size test comes first because first() needs that many bytes. A set high bit in the last
  // byte would mean the arc goes on, so it is no single-byte arc. Under kHmac, a final byte 0x09
  // gives 9; under kAes, 0x2a gives 42.
  if (oid.size() != prefix.size() + 1 || !std::ranges::equal(oid.first(prefix.size()), prefix) ||
      (oid.back() & 0x80) != 0)
    return -1;
  return oid.back();
}

// A non-negative INTEGER that fits 32 bits, else nothing. Five bytes are let in because DER puts a
// zero before a value whose top bit is set: 00 FF FF FF FF is 4294967295, while 01 00 00 00 00 is
// refused by the range test.
std::optional<uint32_t> SmallInteger(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > 5 || (bytes[0] & 0x80) != 0) return std::nullopt;
  uint64_t value = 0;
  for (const uint8_t b : bytes) value = value << 8 | b;
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Why a derivation is not run (nothing when it is): its iteration count or its salt.
Said DerivationBoundsProblem(uint64_t iterations, size_t saltBytes) {
  // Both bounds are inclusive: exactly kMostIterations and a salt of exactly kLeastSaltBytes pass.
  if (iterations > kMostIterations)
    return Said(Phrase::KeyDerivationTooLong, {Said::Fact(std::to_string(iterations)),
                                               Said::Fact(std::to_string(kMostIterations))});
  if (saltBytes < kLeastSaltBytes)
    return Said(Phrase::KeyDerivationSaltShort, {Said::Fact(std::to_string(saltBytes)),
                                                 Said::Fact(std::to_string(kLeastSaltBytes))});
  return {};
}
Said NotDecoded(const char* whose) {
  return Said(Phrase::KeyParametersNotDecoded, {Said::Fact(whose)});
}

// PKCS#5 v1 and PKCS#12 password-based encryption: 1.2.840.113549.1.5.1 to .11 (but PBES2's
// .12 to .14) and 1.2.840.113549.1.12.1.*; their parameters SEQUENCE { salt, iterations }.
constexpr uint8_t kPkcs5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05};
constexpr uint8_t kPkcs12Pbe[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01};
Said OlderSchemeBoundsProblem(std::span<const uint8_t> parameters) {
  DerReader outer(parameters);
  std::span<const uint8_t> fields, salt, iterations;
  // Parameters that do not decode report no problem here; the caller then names the scheme as
  // unsupported instead.
  if (!outer.Expect(der::kSequence, fields)) return {};
  DerReader f(fields);
  if (!f.Expect(der::kOctetString, salt) || !f.Expect(der::kInteger, iterations)) return {};
  // The INTEGER may be of any length, so the count saturates rather than wraps: 01 followed by
  // eight zero bytes would otherwise shift round to 0 and pass the bound.
  uint64_t count = 0;
  for (const uint8_t b : iterations)
    count = count > (UINT64_MAX >> 8) ? UINT64_MAX : count << 8 | b;
  return DerivationBoundsProblem(count, salt.size());
}

// PBKDF2-params: SEQUENCE { OCTET STRING salt, INTEGER iterations, INTEGER keyLength OPTIONAL,
// AlgorithmIdentifier prf DEFAULT hmacWithSHA1 }.
Said ReadPbkdf2(std::span<const uint8_t> parameters, Pbes2& p, size_t& keyLength) {
  DerReader outer(parameters);
  std::span<const uint8_t> fields, salt, iterations;
  if (!outer.Expect(der::kSequence, fields) || !outer.Done()) return NotDecoded("PBKDF2");
  DerReader f(fields);
  if (!f.Expect(der::kOctetString, salt) || !f.Expect(der::kInteger, iterations))
    return NotDecoded("PBKDF2");
  const auto count = SmallInteger(iterations);
  if (!count || *count == 0) return Said(Phrase::KeyIterationsRange);
  if (Said problem = DerivationBoundsProblem(*count, salt.size()); !problem.empty()) return problem;
  p.salt.assign(salt.begin(), salt.end());
  p.iterations = *count;
  // The length is optional, and Expect consumes an element even when its tag differs, so the tag
  // is peeked at first; otherwise a prf standing here would be lost.
  if (f.PeekTag() == der::kInteger) {
    std::span<const uint8_t> length;
    // The result needs no test: a truncated element leaves length empty, which SmallInteger
    // refuses.
    f.Expect(der::kInteger, length);
    const auto bytes = SmallInteger(length);
    if (!bytes) return Said(Phrase::KeyLengthRange);
    keyLength = *bytes;
  }
  // With nothing left, p.prf keeps its default, SHA-1.
  if (!f.Done()) {
    std::span<const uint8_t> oid, rest;
    if (!der::ReadAlgorithm(f, oid, rest) || !f.Done()) return NotDecoded("PBKDF2");
    switch (ArcUnder(oid, kHmac)) {
      case 7:
        p.prf = Pbes2::Hash::Sha1;
        break;
      case 9:
        p.prf = Pbes2::Hash::Sha256;
        break;
      case 10:
        p.prf = Pbes2::Hash::Sha384;
        break;
      case 11:
        p.prf = Pbes2::Hash::Sha512;
        break;
      default:
        return Said(Phrase::KeyDerivationHash);
    }
  }
  return {};
}

// Fills all of p except the ciphertext. On a problem p may be half filled, and the caller drops
// it.
Said ReadPbes2(std::span<const uint8_t> parameters, Pbes2& p) {
  DerReader outer(parameters);
  std::span<const uint8_t> fields, kdfOid, kdfParameters, cipherOid, cipherParameters, iv;
  if (!outer.Expect(der::kSequence, fields) || !outer.Done()) return NotDecoded("PBES2");
  DerReader f(fields);
  if (!der::ReadAlgorithm(f, kdfOid, kdfParameters) ||
      !der::ReadAlgorithm(f, cipherOid, cipherParameters) || !f.Done())
    return NotDecoded("PBES2");
  if (!Is(kdfOid, kPbkdf2)) return Said(Phrase::KeyDerivationOther);
  size_t keyLength = 0;
  if (Said problem = ReadPbkdf2(kdfParameters, p, keyLength); !problem.empty()) return problem;
  const int aes = ArcUnder(cipherOid, kAes);
  p.keyBytes = aes == 2 ? 16 : aes == 22 ? 24 : aes == 42 ? 32 : 0;
  if (p.keyBytes == 0) return Said(Phrase::KeyCipherOther);
  // keyLength is still 0 when the file gave none; a stated one must agree with the cipher, so 16
  // beside AES-256 (32) is refused.
  if (keyLength != 0 && keyLength != p.keyBytes) return Said(Phrase::KeyCipherLength);
  DerReader ivReader(cipherParameters);
  if (!ivReader.Expect(der::kOctetString, iv) || !ivReader.Done() || iv.size() != kAesBlock)
    return Said(Phrase::KeyCipherIv);
  p.iv.assign(iv.begin(), iv.end());
  return {};
}

}  // namespace

std::optional<PlainKey> ReadPrivateKeyInfo(std::span<const uint8_t> der) {
  DerReader outer(der);
  std::span<const uint8_t> fields, version, oid, parameters, key;
  // Bytes after the outer SEQUENCE are refused, which also helps OpenedKey notice a bad
  // decryption.
  if (!outer.Expect(der::kSequence, fields) || !outer.Done()) return std::nullopt;
  DerReader f(fields);
  if (!f.Expect(der::kInteger, version) || !der::ReadAlgorithm(f, oid, parameters) ||
      !f.Expect(der::kOctetString, key))
    return std::nullopt;
  // Attributes and a public key may follow (PKCS#8 v2); they change nothing here.
  return PlainKey{Is(oid, kRsa), {key.begin(), key.end()}};
}

EncryptedKeyInfo ReadEncryptedPrivateKeyInfo(std::span<const uint8_t> der) {
  DerReader outer(der);
  std::span<const uint8_t> fields, oid, parameters, encrypted;
  EncryptedKeyInfo info;
  if (!outer.Expect(der::kSequence, fields) || !outer.Done()) {
    info.unsupported = Said(Phrase::KeyEncryptionNotDecoded);
    return info;
  }
  DerReader f(fields);
  if (!der::ReadAlgorithm(f, oid, parameters) || !f.Expect(der::kOctetString, encrypted) ||
      !f.Done()) {
    info.unsupported = Said(Phrase::KeyEncryptionNotDecoded);
    return info;
  }
  if (!Is(oid, kPbes2)) {
    // These schemes are never opened here. Their parameters are read only to tell a derivation
    // beyond the bounds (unbounded set) from a scheme that is merely unsupported.
    const int v1 = ArcUnder(oid, kPkcs5);
    if ((v1 >= 1 && v1 <= 11) || (oid.size() == sizeof kPkcs12Pbe + 1 &&
                                  std::ranges::equal(oid.first(sizeof kPkcs12Pbe), kPkcs12Pbe))) {
      info.unsupported = OlderSchemeBoundsProblem(parameters);
      info.unbounded = !info.unsupported.empty();
    }
    if (!info.unbounded) info.unsupported = Said(Phrase::KeyEncryptionOther);
    return info;
  }
  Pbes2 p;
  info.unsupported = ReadPbes2(parameters, p);
  info.unbounded = info.unsupported.Is(Phrase::KeyDerivationTooLong) ||
                   info.unsupported.Is(Phrase::KeyDerivationSaltShort);
  if (info.unsupported.empty() && (encrypted.empty() || encrypted.size() % kAesBlock != 0))
    info.unsupported = Said(Phrase::KeyContentsBlocks);
  // Past this point every check has passed, so scheme is set only when unsupported is empty.
  if (!info.unsupported.empty()) return info;
  p.encrypted.assign(encrypted.begin(), encrypted.end());
  info.scheme = std::move(p);
  return info;
}

// Each block of output is the XOR of a chain of MACs: the first over the salt and block number,
// each later one over the MAC before it. A 32-byte key over a 20-byte MAC takes two blocks, the
// second giving its first 12 bytes.
Derivation Pbkdf2(Hmac& hmac, std::span<const uint8_t> salt, uint32_t iterations,
                  std::span<uint8_t> key, const std::function<bool()>& stop) {
  constexpr uint32_t kStopEvery = 4096;
  const size_t size = hmac.Size();
  std::vector<uint8_t> u(size), t(size), first(salt.begin(), salt.end());
  first.resize(salt.size() + 4);
  Derivation problem = Derivation::Derived;
  for (uint32_t block = 1; problem == Derivation::Derived && (block - 1) * size < key.size();
       ++block) {
    // The block number, counted from 1, follows the salt as four big-endian bytes: block 1 is 00
    // 00 00 01.
    for (int i = 0; i < 4; ++i)
      first[salt.size() + i] = static_cast<uint8_t>(block >> (24 - 8 * i));
    if (!hmac.Mac(first, u)) problem = Derivation::HmacFailed;
    t = u;
    // Starts at 1 because the MAC above was the first iteration. stop is first asked at i = 4096
    // in each block, so a count of 2048 runs through without asking.
    for (uint32_t i = 1; problem == Derivation::Derived && i < iterations; ++i) {
      if (i % kStopEvery == 0 && stop && stop()) problem = Derivation::Cancelled;
      // Message and output are the same buffer, so an Hmac implementation must allow that.
      if (problem == Derivation::Derived && !hmac.Mac(u, u)) problem = Derivation::HmacFailed;
      for (size_t b = 0; b < size; ++b) t[b] ^= u[b];
    }
    const size_t at = (block - 1) * size;
    std::copy_n(t.begin(), std::min(size, key.size() - at), key.begin() + static_cast<long>(at));
  }
  // Both hold key material; first holds just the salt and block number. The key is wiped on
  // failure because finished blocks, and a partial one, have already been copied into it.
  Wipe(u);
  Wipe(t);
  if (problem != Derivation::Derived) Wipe(key.data(), key.size());
  return problem;
}

// The length test guarantees at least 16 bytes, so stepping back by pad stays inside. 32 bytes
// ending in 04 04 04 04 leave 28. A wrong passphrase can still give valid padding by chance, such
// as a last byte of 01, so the DER has to decode as well.
std::optional<PlainKey> OpenedKey(std::span<const uint8_t> deciphered) {
  if (deciphered.empty() || deciphered.size() % kAesBlock != 0) return std::nullopt;
  const uint8_t pad = deciphered.back();
  if (pad == 0 || pad > kAesBlock) return std::nullopt;
  if (!std::all_of(deciphered.end() - pad, deciphered.end(), [&](uint8_t b) { return b == pad; }))
    return std::nullopt;
  return ReadPrivateKeyInfo(deciphered.first(deciphered.size() - pad));
}

}  // namespace serial::tls
