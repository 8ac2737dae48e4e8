#pragma once
// A client's private key as PEM files hold it in PKCS#8, read without the platform: the plain
// PrivateKeyInfo, and the encrypted one as OpenSSL writes it (PBES2: PBKDF2 with an HMAC, then
// AES in CBC mode). The platform derives the key and deciphers; this file says what to derive
// with, takes off the padding and reads what came out.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/said.hpp"

namespace serial::tls {

// PrivateKeyInfo: the key's algorithm and its own encoding (for RSA, PKCS#1's RSAPrivateKey).
struct PlainKey {
  bool rsa = false;
  std::vector<uint8_t> key;
};
std::optional<PlainKey> ReadPrivateKeyInfo(std::span<const uint8_t> der);

// EncryptedPrivateKeyInfo under PBES2 with PBKDF2 and AES-CBC. The older schemes' (PKCS#5 v1,
// PKCS#12) iteration counts are held to the same bound, for a build whose library opens them.
struct Pbes2 {
  enum class Hash : uint8_t { Sha1, Sha256, Sha384, Sha512 };
  Hash prf = Hash::Sha1;  // PBKDF2's HMAC (SHA-1 when the file names none)
  std::vector<uint8_t> salt;
  uint32_t iterations = 0;
  size_t keyBytes = 0;  // AES-128, -192 or -256: 16, 24 or 32
  std::vector<uint8_t> iv;
  std::vector<uint8_t> encrypted;  // whole AES blocks
};
// The scheme of an encrypted key, or why it cannot be read: it does not decode, or it uses a
// scheme other than PBES2 with PBKDF2 and AES-CBC (PKCS#12's, DES).
struct EncryptedKeyInfo {
  std::optional<Pbes2> scheme;
  Said unsupported;        // what the file holds instead, when scheme is empty
  bool unbounded = false;  // and it is a derivation this program will not run (below)
};
// What a derivation may cost: a legitimate key uses a few thousand iterations (OpenSSL writes
// 2048) to a few million (the most cautious advice of today); ten million take some seconds
// here, and a count of four thousand million, which the field holds, half an hour. A salt
// shorter than 8 bytes (RFC 8018's least) makes the passphrase cheap to guess.
inline constexpr uint32_t kMostIterations = 10'000'000;
inline constexpr size_t kLeastSaltBytes = 8;
EncryptedKeyInfo ReadEncryptedPrivateKeyInfo(std::span<const uint8_t> der);

// HMAC under one key, over one message at a time: the platform's (OpenSSL's EVP_MAC, BCrypt).
class Hmac {
 public:
  virtual ~Hmac() = default;
  virtual size_t Size() const = 0;
  // The MAC of the message into out (Size() bytes); false when the system failed.
  virtual bool Mac(std::span<const uint8_t> message, std::span<uint8_t> out) = 0;
};
// PBKDF2 (RFC 8018, 5.2) into key, over an HMAC keyed with the passphrase. stop is asked every
// few thousand iterations (the operator's cancel): the derivation ends there. The key is wiped
// unless derived.
enum class Derivation : uint8_t { Derived, Cancelled, HmacFailed };
Derivation Pbkdf2(Hmac& hmac, std::span<const uint8_t> salt, uint32_t iterations,
                  std::span<uint8_t> key, const std::function<bool()>& stop);

// The deciphered bytes of an encrypted key read as a PrivateKeyInfo, once PKCS#7's padding is
// checked and taken off: nothing when the padding or the DER is wrong, which is what a wrong
// passphrase gives.
std::optional<PlainKey> OpenedKey(std::span<const uint8_t> deciphered);

}  // namespace serial::tls
