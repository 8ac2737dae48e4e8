// Encrypted client keys as OpenSSL writes them, read by the platform-free PKCS#8 reader: the
// scheme it reads is the one OpenSSL used (deciphering here with OpenSSL's PBKDF2 and AES, as the
// Windows session does with the system's, gives back the plain key); a wrong passphrase opens
// nothing; schemes the reader does not take are named.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "private_key.hpp"

namespace {

using serial::tls::Pbes2;

struct Key {
  EVP_PKEY* key;
  ~Key() { EVP_PKEY_free(key); }
};

// An OpenSSL object's DER, by its i2d function.
template <class T>
std::vector<uint8_t> DerOf(T* object, int (*i2d)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int n = i2d(object, &der);
  std::vector<uint8_t> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

std::vector<uint8_t> PlainInfo(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  std::vector<uint8_t> out = DerOf(info, &i2d_PKCS8_PRIV_KEY_INFO);
  PKCS8_PRIV_KEY_INFO_free(info);
  return out;
}

// The key encrypted as `openssl pkcs8 -topk8 -v2 CIPHER -v2prf PRF` writes it (prf 0: none
// named, the default); pbe: a PKCS#12 scheme instead of PBES2.
std::vector<uint8_t> Encrypted(EVP_PKEY* key, const std::string& pass, const EVP_CIPHER* cipher,
                               int prf, int pbe = -1) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  X509_ALGOR* algorithm = pbe == -1 ? PKCS5_pbe2_set_iv(cipher, 2048, nullptr, 0, nullptr, prf)
                                    : PKCS5_pbe_set(pbe, 2048, nullptr, 0);
  X509_SIG* sig = PKCS8_set0_pbe(pass.data(), static_cast<int>(pass.size()), info, algorithm);
  std::vector<uint8_t> out = DerOf(sig, &i2d_X509_SIG);
  X509_SIG_free(sig);
  PKCS8_PRIV_KEY_INFO_free(info);
  return out;
}

const EVP_MD* Md(Pbes2::Hash h) {
  switch (h) {
    case Pbes2::Hash::Sha1:
      return EVP_sha1();
    case Pbes2::Hash::Sha256:
      return EVP_sha256();
    case Pbes2::Hash::Sha384:
      return EVP_sha384();
    case Pbes2::Hash::Sha512:
      return EVP_sha512();
  }
  return nullptr;
}

// What the Windows session does with BCrypt: PBKDF2, then AES-CBC with the padding left on.
std::vector<uint8_t> Decipher(const Pbes2& p, const std::string& pass) {
  std::vector<uint8_t> secret(p.keyBytes), out(p.encrypted.size() + 16);
  PKCS5_PBKDF2_HMAC(pass.data(), static_cast<int>(pass.size()), p.salt.data(),
                    static_cast<int>(p.salt.size()), static_cast<int>(p.iterations), Md(p.prf),
                    static_cast<int>(secret.size()), secret.data());
  const EVP_CIPHER* aes = p.keyBytes == 16   ? EVP_aes_128_cbc()
                          : p.keyBytes == 24 ? EVP_aes_192_cbc()
                                             : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, aes, nullptr, secret.data(), p.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0, last = 0;
  EVP_DecryptUpdate(ctx, out.data(), &n, p.encrypted.data(), static_cast<int>(p.encrypted.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + last));
  return out;
}

TEST(PrivateKey, EachSchemeOpenSslWritesOpensWithItsPassphraseOnly) {
  const Key rsa{EVP_RSA_gen(2048)}, ec{EVP_EC_gen("P-256")};
  const struct {
    const EVP_CIPHER* cipher;
    int prf;
    size_t keyBytes;
    Pbes2::Hash hash;
  } cases[] = {
      {EVP_aes_256_cbc(), NID_hmacWithSHA256, 32, Pbes2::Hash::Sha256},  // OpenSSL 3's default
      {EVP_aes_128_cbc(), NID_hmacWithSHA1, 16, Pbes2::Hash::Sha1},
      {EVP_aes_192_cbc(), NID_hmacWithSHA512, 24, Pbes2::Hash::Sha512},
      {EVP_aes_256_cbc(), NID_hmacWithSHA384, 32, Pbes2::Hash::Sha384},
  };
  for (const Key* k : {&rsa, &ec}) {
    const auto plain = serial::tls::ReadPrivateKeyInfo(PlainInfo(k->key));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rsa, k == &rsa);
    for (const auto& c : cases) {
      const std::vector<uint8_t> der = Encrypted(k->key, "bench secret", c.cipher, c.prf);
      const serial::tls::EncryptedKeyInfo info = serial::tls::ReadEncryptedPrivateKeyInfo(der);
      ASSERT_TRUE(info.scheme) << info.unsupported.English();
      EXPECT_EQ(info.scheme->keyBytes, c.keyBytes);
      EXPECT_EQ(info.scheme->prf, c.hash);
      EXPECT_EQ(info.scheme->iterations, 2048u);
      const auto opened = serial::tls::OpenedKey(Decipher(*info.scheme, "bench secret"));
      ASSERT_TRUE(opened) << c.keyBytes;
      EXPECT_EQ(opened->rsa, plain->rsa);
      EXPECT_EQ(opened->key, plain->key);
      EXPECT_FALSE(serial::tls::OpenedKey(Decipher(*info.scheme, "bench secreT")));
      EXPECT_FALSE(serial::tls::OpenedKey(Decipher(*info.scheme, "")));
    }
  }
  // Schemes the reader does not take, named.
  EXPECT_EQ(serial::tls::ReadEncryptedPrivateKeyInfo(
                Encrypted(rsa.key, "x", EVP_des_ede3_cbc(), NID_hmacWithSHA256))
                .unsupported.English(),
            "a cipher other than AES in CBC mode");
  EXPECT_EQ(serial::tls::ReadEncryptedPrivateKeyInfo(
                Encrypted(rsa.key, "x", nullptr, 0, NID_pbe_WithSHA1And3_Key_TripleDES_CBC))
                .unsupported.English(),
            "an encryption scheme other than PBES2 (PKCS#5 v2)");
  // Cut anywhere, a file reads as nothing, never past its end.
  const std::vector<uint8_t> whole = Encrypted(rsa.key, "x", EVP_aes_256_cbc(), NID_hmacWithSHA256);
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(serial::tls::ReadEncryptedPrivateKeyInfo({whole.data(), n}).scheme) << n;
}

// A derivation's bounds are read before anything is derived: an iteration count above the
// ceiling or a salt under 8 bytes refuses the key, in PBES2 and in the older schemes alike.
TEST(PrivateKey, ADerivationBeyondItsBoundsIsNeverRun) {
  // EncryptedPrivateKeyInfo around random contents, its parameters built without deriving.
  const auto unopened = [](X509_ALGOR* scheme) {
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* contents = nullptr;
    X509_SIG_getm(sig, &algorithm, &contents);
    X509_ALGOR_copy(algorithm, scheme);
    X509_ALGOR_free(scheme);
    const std::vector<uint8_t> random(64, 0x5A);
    ASN1_OCTET_STRING_set(contents, random.data(), static_cast<int>(random.size()));
    std::vector<uint8_t> out = DerOf(sig, &i2d_X509_SIG);
    X509_SIG_free(sig);
    return out;
  };
  unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char iv[16] = {};
  const auto pbes2 = [&](int iterations, int saltBytes) {
    return unopened(
        PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, salt, saltBytes, iv, NID_hmacWithSHA256));
  };
  const struct {
    std::vector<uint8_t> der;
    const char* says;  // "" when the key is read
  } cases[] = {
      {pbes2(2048, 16), ""},
      {pbes2(10'000'000, 8), ""},
      {pbes2(10'000'001, 8), "a key derivation of 10000001 iterations, more than the 10000000"},
      {pbes2(2147483647, 16), "a key derivation of 2147483647 iterations"},
      {pbes2(2048, 7), "a key derivation salt of 7 bytes (at least 8 are needed)"},
      {unopened(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2147483647, salt, 8)),
       "a key derivation of 2147483647 iterations"},
  };
  for (const auto& c : cases) {
    const serial::tls::EncryptedKeyInfo info = serial::tls::ReadEncryptedPrivateKeyInfo(c.der);
    if (*c.says == '\0') {
      EXPECT_TRUE(info.scheme) << info.unsupported.English();
      EXPECT_FALSE(info.unbounded);
    } else {
      EXPECT_FALSE(info.scheme);
      const std::string said = info.unsupported.English();
      EXPECT_TRUE(info.unbounded) << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
  }
}

}  // namespace
