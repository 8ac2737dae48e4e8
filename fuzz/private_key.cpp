// A key file's DER, whatever the bytes: the plain and the encrypted PKCS#8 readers never read past
// the end, and what they take holds together (a PBES2 scheme they accept names a known key size,
// one AES block of initial vector and whole blocks to decipher).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "private_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace serial::tls;
  const std::span<const uint8_t> bytes(data, size);
  if (const auto plain = ReadPrivateKeyInfo(bytes); plain && plain->key.size() > size) std::abort();
  const EncryptedKeyInfo info = ReadEncryptedPrivateKeyInfo(bytes);
  if (info.scheme.has_value() != info.unsupported.empty()) std::abort();
  if (info.scheme) {
    const Pbes2& p = *info.scheme;
    if ((p.keyBytes != 16 && p.keyBytes != 24 && p.keyBytes != 32) || p.iv.size() != 16 ||
        p.encrypted.empty() || p.encrypted.size() % 16 != 0 || p.iterations == 0)
      std::abort();
  }
  // The same bytes taken as deciphered contents: the padding is checked before anything is read.
  if (const auto opened = OpenedKey(bytes); opened && opened->key.size() > size) std::abort();
  return 0;
}
