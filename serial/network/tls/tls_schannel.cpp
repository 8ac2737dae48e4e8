// The TLS session on Windows: Schannel through SSPI, so the program needs no DLL beyond
// Windows' own. The server's certificate is checked here, not by Schannel (manual validation):
// the pin, or the chain to the port's CA file or the system's roots, the dates, and HOST against
// the certificate's DNS and IP entries, each failure named as on Linux.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // the newer credentials (SCH_CREDENTIALS) and their parameters
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <aclapi.h>
#include <sddl.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>

#include "certificate.hpp"
#include "private_key.hpp"
#include "serial/errors.hpp"
#include "serial/windows_errors.hpp"
#include "tls.hpp"
#include "tls_file.hpp"
#include "verifier.hpp"

namespace serial::tls {
namespace {

// A refusal of a file or the session; the handshake's named verdicts say their own kind.
[[noreturn]] void Refuse(const NetworkPort& port, Said reason,
                         NetworkFailure failure = NetworkFailure::CertificateFiles) {
  RefuseOpen(port, 0, std::move(reason), failure);
}

// The system's words for a status or error code.
std::string SystemWords(DWORD code) {
  const std::string words = WindowsSystemWords(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  if (!words.empty()) return words + " (" + hex + ")";
  // Where the system has no words for a code (Wine has none for most), ours; never a bare number.
  static const struct {
    SECURITY_STATUS code;
    const char* name;
    const char* words;
  } kKnown[] = {
      {SEC_E_INTERNAL_ERROR, "SEC_E_INTERNAL_ERROR", "the system's TLS layer failed"},
      {SEC_E_ILLEGAL_MESSAGE, "SEC_E_ILLEGAL_MESSAGE", "the server sent a message refused here"},
      {SEC_E_ALGORITHM_MISMATCH, "SEC_E_ALGORITHM_MISMATCH", "no TLS version or cipher in common"},
      {SEC_E_UNSUPPORTED_FUNCTION, "SEC_E_UNSUPPORTED_FUNCTION", "a TLS function not supported"},
      {SEC_E_DECRYPT_FAILURE, "SEC_E_DECRYPT_FAILURE", "a record did not decrypt"},
      {SEC_E_MESSAGE_ALTERED, "SEC_E_MESSAGE_ALTERED", "a record was altered"},
      {SEC_E_CERT_UNKNOWN, "SEC_E_CERT_UNKNOWN", "a certificate the system cannot use"},
      {SEC_E_NO_CREDENTIALS, "SEC_E_NO_CREDENTIALS", "no credentials to offer"},
      {SEC_E_INVALID_TOKEN, "SEC_E_INVALID_TOKEN", "a handshake message is invalid"},
  };
  for (const auto& k : kKnown)
    if (static_cast<DWORD>(k.code) == code)
      return std::string(k.words) + " (" + k.name + ", " + hex + ")";
  return std::string("the system gives no words for error ") + hex;
}

std::string Fingerprint(PCCERT_CONTEXT cert) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR digest[32] = {};
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
      BCryptHashData(hash, cert->pbCertEncoded, cert->cbCertEncoded, 0);
      BCryptFinishHash(hash, digest, sizeof digest, 0);
      BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
  }
  return FingerprintText(digest);
}

std::string NameText(const CERT_NAME_BLOB* name) {
  char text[512] = "";
  CertNameToStrA(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(name),
                 CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG | CERT_NAME_STR_COMMA_FLAG, text,
                 sizeof text);
  std::string s = text;
  for (size_t at = 0; (at = s.find(", ", at)) != std::string::npos;) s.erase(at + 1, 1);
  return s;  // "CN=x,O=y", as OpenSSL's RFC 2253 form
}

std::string TimeText(const FILETIME& t) {
  SYSTEMTIME s{};
  FileTimeToSystemTime(&t, &s);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", s.wYear, s.wMonth, s.wDay,
                s.wHour, s.wMinute, s.wSecond);
  return text;
}

CertificateFacts FactsOf(PCCERT_CONTEXT cert) {
  CertificateFacts f;
  f.fingerprint = Fingerprint(cert);
  f.subject = Printable(NameText(&cert->pCertInfo->Subject));
  f.issuer = Printable(NameText(&cert->pCertInfo->Issuer));
  f.notBefore = TimeText(cert->pCertInfo->NotBefore);
  f.notAfter = TimeText(cert->pCertInfo->NotAfter);
  return f;
}

// A certificate's DER, which the shared verifier reads.
std::span<const uint8_t> DerOf(PCCERT_CONTEXT cert) {
  return {cert->pbCertEncoded, cert->cbCertEncoded};
}

// A certificate's key and signature, measured by the shared verifier from its DER (the system's
// CertGetPublicKeyLength counts an RSA modulus in whole bytes, and under Wine reads RSA only).
KeyAndSignature KeyAndSignatureOf(PCCERT_CONTEXT cert) {
  const auto parts = ReadCertificate(DerOf(cert));
  return parts ? tls::KeyAndSignatureOf(*parts) : KeyAndSignature{"undecodable", 0, "?", {}};
}

// The certificate's names, read from its DER by the shared verifier (the system's decoding of
// a wide DNS name would end at a NUL inside it).
CertificateNames NamesOf(PCCERT_CONTEXT cert) {
  const auto parts = ReadCertificate(DerOf(cert));
  if (!parts) {
    CertificateNames broken;
    broken.malformed = true;
    return broken;
  }
  return tls::NamesOf(parts->altNames, parts->subject);
}

// What the chain engine found wrong, in words: each fault it names, and the status itself for
// anything else.
Said ChainFaults(DWORD errors) {
  const struct {
    DWORD bit;
    Phrase words;
  } kFaults[] = {
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, Phrase::ChainNotForServers},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, Phrase::ChainBadSignature},
      {CERT_TRUST_IS_REVOKED, Phrase::ChainRevoked},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, Phrase::ChainIssuerNoCa},
      {CERT_TRUST_INVALID_NAME_CONSTRAINTS, Phrase::ChainBreaksConstraints},
      {CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT, Phrase::ChainBreaksConstraints},
      {CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT, Phrase::ChainBreaksConstraints},
      {CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT, Phrase::ChainConstraintsUnchecked},
      {CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT, Phrase::ChainConstraintsUnchecked},
      {CERT_TRUST_INVALID_EXTENSION, Phrase::ChainBadExtension},
      {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, Phrase::ChainBreaksPolicy},
      {CERT_TRUST_IS_CYCLIC, Phrase::ChainLoop},
  };
  Said text;
  std::vector<Phrase> said;
  const auto add = [&](Said one) {
    text = text.empty() ? std::move(one) : Said(Phrase::FaultsJoined, {text, std::move(one)});
  };
  DWORD named = 0;
  for (const auto& f : kFaults) {
    if ((errors & f.bit) == 0) continue;
    named |= f.bit;
    if (std::find(said.begin(), said.end(), f.words) != said.end()) continue;
    said.push_back(f.words);
    add(Said(f.words));
  }
  if (errors & ~named) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(errors & ~named));
    add(Said(Phrase::ChainStatus, {Said::Fact(hex)}));
  }
  return text;
}

// The certificates of a PEM file, in a memory store and as their DER; nullptr on a file
// without any.
HCERTSTORE ReadCertificates(const std::string& path, std::vector<std::vector<uint8_t>>& ders,
                            Said& problem) {
  const TlsFile file = ReadTlsFile(path, Phrase::CaFile, kMostCaFileBytes);
  if (!file.problem.empty()) {
    problem = file.problem;
    return nullptr;
  }
  ders = PemBlocks(file.bytes, "CERTIFICATE");
  if (ders.empty()) {
    problem = Said(Phrase::FileNoCertificate, {Said(Phrase::CaFile), Said::Fact(path)});
    return nullptr;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  for (size_t i = 0; i < ders.size(); ++i) {
    // A block that does not decode refuses the whole file, as OpenSSL does: trust is not read
    // around a damaged part.
    if (ders[i].empty() ||
        !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, ders[i].data(),
                                          static_cast<DWORD>(ders[i].size()), CERT_STORE_ADD_ALWAYS,
                                          nullptr)) {
      CertCloseStore(store, 0);
      problem = Said(Phrase::CaFileBadBlock,
                     {Said(Phrase::CaFile), Said::Fact(path), Said::Fact(std::to_string(i + 1))});
      return nullptr;
    }
  }
  return store;
}

// The DER of the first PEM block of that kind ("CERTIFICATE", "PRIVATE KEY") in a file's text;
// empty when there is none or it does not decode.
std::vector<BYTE> PemBlock(const std::string& text, const std::string& kind) {
  std::vector<std::vector<uint8_t>> blocks = PemBlocks(text, kind);
  std::vector<BYTE> first = blocks.empty() ? std::vector<BYTE>{} : blocks.front();
  for (auto& b : blocks) Wipe(b);
  return first;
}

// The hash PBKDF2's HMAC uses, by the name BCrypt gives it.
const wchar_t* HashName(tls::Pbes2::Hash hash) {
  switch (hash) {
    case tls::Pbes2::Hash::Sha1:
      return BCRYPT_SHA1_ALGORITHM;
    case tls::Pbes2::Hash::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case tls::Pbes2::Hash::Sha384:
      return BCRYPT_SHA384_ALGORITHM;
    case tls::Pbes2::Hash::Sha512:
      return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA1_ALGORITHM;
}

// HMAC through BCrypt, for the shared PBKDF2: a hash object keyed once, duplicated for each
// message.
class BcryptHmac : public Hmac {
 public:
  BcryptHmac(tls::Pbes2::Hash hash, std::span<const uint8_t> key) {
    ULONG length = 0, got = 0;
    keyed_ =
        BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg_, HashName(hash), nullptr,
                                                   BCRYPT_ALG_HANDLE_HMAC_FLAG)) &&
        BCRYPT_SUCCESS(BCryptGetProperty(
            alg_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(alg_, &base_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                        static_cast<ULONG>(key.size()), 0));
    size_ = length;
  }
  ~BcryptHmac() override {
    if (base_ != nullptr) BCryptDestroyHash(base_);
    if (alg_ != nullptr) BCryptCloseAlgorithmProvider(alg_, 0);
  }
  BcryptHmac(const BcryptHmac&) = delete;
  BcryptHmac& operator=(const BcryptHmac&) = delete;
  size_t Size() const override { return size_; }
  bool Mac(std::span<const uint8_t> message, std::span<uint8_t> out) override {
    BCRYPT_HASH_HANDLE h = nullptr;
    const bool done =
        keyed_ && out.size() == size_ &&
        BCRYPT_SUCCESS(BCryptDuplicateHash(base_, &h, nullptr, 0, 0)) &&
        BCRYPT_SUCCESS(BCryptHashData(h, const_cast<PUCHAR>(message.data()),
                                      static_cast<ULONG>(message.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(h, out.data(), static_cast<ULONG>(out.size()), 0));
    if (h != nullptr) BCryptDestroyHash(h);
    return done;
  }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_HASH_HANDLE base_ = nullptr;
  size_t size_ = 0;
  bool keyed_ = false;
};

// An encrypted key's contents deciphered with the passphrase (PBKDF2, then AES-CBC, the padding
// left on), or why the system could not; throws OpenCancelled when the cancel ends the
// derivation.
std::vector<BYTE> Decipher(const tls::Pbes2& p, const std::string& passphrase, CancelHandle cancel,
                           Said& problem) {
  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  std::vector<BYTE> secret(p.keyBytes), iv(p.iv), out(p.encrypted.size());
  ULONG size = 0;
  {
    BcryptHmac hmac(p.prf,
                    {reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()});
    const Derivation derived =
        Pbkdf2(hmac, p.salt, p.iterations, secret, [cancel] { return WaitForCancel(cancel, 0); });
    if (derived == Derivation::Cancelled) throw OpenCancelled();
    if (derived == Derivation::HmacFailed) {
      problem = Said(Phrase::HmacFailed);
      return {};
    }
  }
  NTSTATUS status = BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0);
  if (BCRYPT_SUCCESS(status))
    status =
        BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                          sizeof BCRYPT_CHAIN_MODE_CBC, 0);
  if (BCRYPT_SUCCESS(status))
    status = BCryptGenerateSymmetricKey(aes, &key, nullptr, 0, secret.data(),
                                        static_cast<ULONG>(secret.size()), 0);
  if (BCRYPT_SUCCESS(status))
    status = BCryptDecrypt(key, const_cast<PUCHAR>(p.encrypted.data()),
                           static_cast<ULONG>(p.encrypted.size()), nullptr, iv.data(),
                           static_cast<ULONG>(iv.size()), out.data(),
                           static_cast<ULONG>(out.size()), &size, 0);
  SecureZeroMemory(secret.data(), secret.size());
  if (key != nullptr) BCryptDestroyKey(key);
  if (aes != nullptr) BCryptCloseAlgorithmProvider(aes, 0);
  if (!BCRYPT_SUCCESS(status)) {
    problem = Said::Fact(SystemWords(static_cast<DWORD>(status)));
    SecureZeroMemory(out.data(), out.size());
    return {};
  }
  out.resize(size);
  return out;
}

// A client certificate and its RSA key, the key in a key container of its own for the session's
// life (Schannel signs with a key it finds through the certificate; under Wine only an RSA key
// in such a container). The container is deleted with it.
class ClientIdentity {
 public:
  ClientIdentity(const NetworkPort& port, const TlsOptions& o, CancelHandle cancel) {
    const TlsFile certFile = ReadTlsFile(o.cert, Phrase::CertificateFile, kMostPemFileBytes);
    if (!certFile.problem.empty()) Refuse(port, certFile.problem);
    TlsFile keyFile = ReadTlsFile(o.key, Phrase::KeyFile, kMostPemFileBytes);
    const WipedOnExit wipeKeyFile(keyFile.bytes);
    if (!keyFile.problem.empty()) Refuse(port, keyFile.problem);
    if (Said p = KeyFileProblem(o.key, Phrase::KeyFile); !p.empty()) Refuse(port, p);
    const std::vector<BYTE> certDer = PemBlock(certFile.bytes, "CERTIFICATE");
    std::optional<tls::PlainKey> plainKey;
    struct WipeKey {
      std::optional<tls::PlainKey>& key;
      ~WipeKey() {
        if (key) Wipe(key->key);
      }
    } const wipeKey{plainKey};
    plainKey = OpenedEncryptedKey(port, o, keyFile.bytes, cancel);
    std::vector<BYTE> keyDer;
    const WipedOnExit wipeKeyDer(keyDer);
    if (!plainKey) keyDer = PemBlock(keyFile.bytes, "PRIVATE KEY");
    bool pkcs1 = false;
    if (!plainKey && keyDer.empty()) {
      keyDer = PemBlock(keyFile.bytes, "RSA PRIVATE KEY");
      pkcs1 = !keyDer.empty();
    }
    if (certDer.empty())
      Refuse(port,
             Said(Phrase::FileNoCertificate, {Said(Phrase::CertificateFile), Said::Fact(o.cert)}));
    if (!plainKey && keyDer.empty()) Refuse(port, Said(Phrase::KeyFileNoKey, {Said::Fact(o.key)}));
    cert_ = CertCreateCertificateContext(X509_ASN_ENCODING, certDer.data(),
                                         static_cast<DWORD>(certDer.size()));
    if (cert_ == nullptr)
      Refuse(port, TlsFileUnusable(Phrase::CertificateFile, o.cert, SystemWords(GetLastError())));
    // PKCS#8 holds the algorithm and, for RSA, PKCS#1's key (read here: Wine's crypt32 does not
    // decode PKCS#8).
    std::vector<BYTE> rsa = keyDer;
    const WipedOnExit wipeRsa(rsa);
    if (!pkcs1) {
      if (!plainKey) plainKey = tls::ReadPrivateKeyInfo(keyDer);
      if (!plainKey) Refuse(port, Said(Phrase::KeyFileNotPkcs8, {Said::Fact(o.key)}));
      if (!plainKey->rsa) Refuse(port, Said(Phrase::KeyNotRsa, {Said::Fact(o.key)}));
      rsa = std::move(plainKey->key);
    }
    KeepKey(port, o, rsa);
  }
  ~ClientIdentity() {
    if (cert_ != nullptr) CertFreeCertificateContext(cert_);
    HCRYPTPROV gone = 0;
    if (made_)
      CryptAcquireContextW(&gone, container_.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                           CRYPT_DELETEKEYSET | CRYPT_SILENT);
  }
  ClientIdentity(const ClientIdentity&) = delete;
  ClientIdentity& operator=(const ClientIdentity&) = delete;
  PCCERT_CONTEXT Certificate() const { return cert_; }

 private:
  // An encrypted key (PKCS#8, as `openssl pkcs8 -topk8` and `openssl genpkey -aes256` write it)
  // opened with its passphrase; OpenSSL's older form (Proc-Type) is named. Nothing for a key
  // that is not encrypted.
  static std::optional<tls::PlainKey> OpenedEncryptedKey(const NetworkPort& port,
                                                         const TlsOptions& o,
                                                         const std::string& pem,
                                                         CancelHandle cancel) {
    const std::vector<BYTE> encrypted = PemBlock(pem, "ENCRYPTED PRIVATE KEY");
    if (encrypted.empty() && pem.find("Proc-Type: 4,ENCRYPTED") == std::string::npos) return {};
    std::string passphrase = PassphraseOf(port);
    const WipedOnExit wipePassphrase(passphrase);
    if (passphrase.empty()) throw EncryptedKey(port.Url(), EncryptedKeyReason(o.key, false), false);
    if (encrypted.empty()) Refuse(port, Said(Phrase::KeyOlderForm, {Said::Fact(o.key)}));
    const tls::EncryptedKeyInfo info = tls::ReadEncryptedPrivateKeyInfo(encrypted);
    if (!info.scheme)
      Refuse(port, Said(Phrase::KeyCannotOpen, {Said::Fact(o.key), info.unsupported}));
    Said why;
    std::vector<BYTE> plain = Decipher(*info.scheme, passphrase, cancel, why);
    const WipedOnExit wipePlain(plain);
    if (!why.empty())
      Refuse(port, Said(Phrase::KeyCannotOpen, {Said::Fact(o.key), std::move(why)}));
    std::optional<tls::PlainKey> key = tls::OpenedKey(plain);
    if (!key) throw EncryptedKey(port.Url(), EncryptedKeyReason(o.key, true), true);
    return key;
  }

  // The RSA key (PKCS#1) in a key container of its own, checked against the certificate, and the
  // certificate pointed at it.
  void KeepKey(const NetworkPort& port, const TlsOptions& o, const std::vector<BYTE>& rsa) {
    DWORD size = 0;
    BYTE* blob = nullptr;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, rsa.data(),
                             static_cast<DWORD>(rsa.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &blob, &size))
      Refuse(port, TlsFileUnusable(Phrase::KeyFile, o.key, SystemWords(GetLastError())));
    static std::atomic<unsigned> serial{0};
    container_ =
        L"radioset-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
    HCRYPTPROV prov = 0;
    HCRYPTKEY key = 0;
    const bool opened = CryptAcquireContextW(&prov, container_.c_str(), MS_ENH_RSA_AES_PROV_W,
                                             PROV_RSA_AES, CRYPT_NEWKEYSET | CRYPT_SILENT);
    const bool stored = opened && CryptImportKey(prov, blob, size, 0, 0, &key);
    const DWORD error = GetLastError();
    SecureZeroMemory(blob, size);
    LocalFree(blob);
    if (key != 0) CryptDestroyKey(key);
    made_ = prov != 0;
    const bool matches = stored && KeyMatchesCertificate(prov);
    if (prov != 0) CryptReleaseContext(prov, 0);
    if (!stored)
      Refuse(port, Said(Phrase::KeyNotKept,
                        {Said::Fact(o.key),
                         Said(opened ? Phrase::KeyImportStep : Phrase::KeyContainerStep),
                         Said::Fact(SystemWords(error))}));
    if (!matches) Refuse(port, Said(Phrase::KeyMismatch, {Said::Fact(o.key), Said::Fact(o.cert)}));
    CRYPT_KEY_PROV_INFO where{};
    where.pwszContainerName = container_.data();
    where.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
    where.dwProvType = PROV_RSA_AES;
    where.dwKeySpec = AT_KEYEXCHANGE;
    CertSetCertificateContextProperty(cert_, CERT_KEY_PROV_INFO_PROP_ID, 0, &where);
  }

  // Whether the container's key is the certificate's: their public keys compared.
  bool KeyMatchesCertificate(HCRYPTPROV prov) const {
    DWORD infoSize = 0;
    CryptExportPublicKeyInfo(prov, AT_KEYEXCHANGE, X509_ASN_ENCODING, nullptr, &infoSize);
    std::vector<BYTE> publicInfo(infoSize);
    auto* pub = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(publicInfo.data());
    return infoSize > 0 &&
           CryptExportPublicKeyInfo(prov, AT_KEYEXCHANGE, X509_ASN_ENCODING, pub, &infoSize) &&
           CertComparePublicKeyInfo(X509_ASN_ENCODING, &cert_->pCertInfo->SubjectPublicKeyInfo,
                                    pub);
  }

  PCCERT_CONTEXT cert_ = nullptr;
  std::wstring container_;
  bool made_ = false;
};

constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

class SchannelSession : public Session {
 public:
  SchannelSession(const NetworkPort& port, CancelHandle cancel)
      : options_(port.options), host_(port.host.substr(0, port.host.find('%'))) {
    if (!options_.ca.empty()) {
      Said problem;
      caStore_ = ReadCertificates(options_.ca, trusted_, problem);
      if (caStore_ == nullptr) Refuse(port, problem);
    }
    if (!options_.cert.empty()) client_ = std::make_unique<ClientIdentity>(port, options_, cancel);
    PCCERT_CONTEXT mine = client_ ? client_->Certificate() : nullptr;
    constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry{};
    // TLS 1.2 and 1.3 where the system has the newer credentials (Windows 11, Server 2022): all
    // older versions disabled; else the older credentials, TLS 1.2 only.
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    SCH_CREDENTIALS newer{};
    newer.dwVersion = SCH_CREDENTIALS_VERSION;
    newer.dwFlags = kFlags;
    newer.cTlsParameters = 1;
    newer.pTlsParameters = &parameters;
    if (mine != nullptr) {
      newer.cCreds = 1;
      newer.paCred = &mine;
    }
    SECURITY_STATUS s =
        AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &newer, nullptr, nullptr, &cred_, &expiry);
    if (s != SEC_E_OK) {
      SCHANNEL_CRED cred{};
      cred.dwVersion = SCHANNEL_CRED_VERSION;
      cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      cred.dwFlags = kFlags;
      if (mine != nullptr) {
        cred.cCreds = 1;
        cred.paCred = &mine;
      }
      s = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                    nullptr, &cred, nullptr, nullptr, &cred_, &expiry);
    }
    if (s != SEC_E_OK)
      Refuse(port, Said(Phrase::TlsUnavailable, {Said::Fact(SystemWords(static_cast<DWORD>(s)))}),
             NetworkFailure::TlsFailed);
    haveCred_ = true;
  }
  ~SchannelSession() override {
    if (haveContext_) DeleteSecurityContext(&context_);
    if (haveCred_) FreeCredentialsHandle(&cred_);
    if (remote_ != nullptr) CertFreeCertificateContext(remote_);
    if (caStore_ != nullptr) CertCloseStore(caStore_, 0);
  }

  void Feed(std::span<const uint8_t> bytes) override {
    in_.insert(in_.end(), bytes.begin(), bytes.end());
    watch_.Feed(bytes);
    asked_ = asked_ || watch_.CertificateRequested();
  }

  Progress Handshake() override { return Continue(false); }

  // The handshake's next steps; evenWithoutBytes: the context is called once although nothing
  // came (a post-handshake message DecryptMessage took whole).
  Progress Continue(bool evenWithoutBytes) {
    for (bool first = true;; first = false) {
      if (haveContext_ && in_.empty() && !(first && evenWithoutBytes)) return Progress::More;
      SecBuffer inBuffers[2] = {{static_cast<ULONG>(in_.size()), SECBUFFER_TOKEN, in_.data()},
                                {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
      SecBuffer outBuffers[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 2, outBuffers};
      ULONG attributes = 0;
      const SECURITY_STATUS s = InitializeSecurityContextA(
          &cred_, haveContext_ ? &context_ : nullptr, const_cast<char*>(host_.c_str()), kWanted, 0,
          0, haveContext_ ? &inDesc : nullptr, 0, haveContext_ ? nullptr : &context_, &outDesc,
          &attributes, nullptr);
      if (!haveContext_ && (s == SEC_I_CONTINUE_NEEDED || s == SEC_E_OK)) haveContext_ = true;
      for (SecBuffer& b : outBuffers) {
        if (b.pvBuffer != nullptr) {
          const auto* bytes = static_cast<const uint8_t*>(b.pvBuffer);
          out_.insert(out_.end(), bytes, bytes + b.cbBuffer);
          FreeContextBuffer(b.pvBuffer);
        }
      }
      if (s == SEC_E_INCOMPLETE_MESSAGE) return Progress::More;
      KeepExtra(inBuffers[1]);
      if (s == SEC_I_INCOMPLETE_CREDENTIALS) {
        asked_ = true;  // the server asked for a client certificate: go on without one
        continue;
      }
      if (s == SEC_I_CONTINUE_NEEDED) continue;
      if (s != SEC_E_OK) {
        status_ = s;
        return Progress::Failed;
      }
      QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
      return Verify() ? Progress::Done : Progress::Failed;
    }
  }

  [[noreturn]] void Throw(const NetworkPort& port) override {
    if (!verdict_.empty()) {
      if (untrusted_) throw UntrustedServer(port.Url(), verdict_, FactsOf(remote_));
      Refuse(port, verdict_, verdictKind_);
    }
    switch (status_) {
      case SEC_E_ALGORITHM_MISMATCH:
      case SEC_E_UNSUPPORTED_FUNCTION:
        Refuse(port, Said(Phrase::VersionRefused), NetworkFailure::TlsVersion);
      case SEC_E_CERT_UNKNOWN:
      case SEC_E_CERT_WRONG_USAGE:
        if (asked_)
          Refuse(port, FaultSaid(Fault::ClientCertificateRequired),
                 NetworkFailure::ClientCertificate);
        break;
      default:
        break;
    }
    // The server's alert, read in the clear, says what Schannel's code does not (under Wine
    // most refusals are one internal error): sorted as on Linux.
    if (watch_.Alert() >= 0) RefuseByAlert(port, watch_.Alert(), asked_, options_.cert);
    // A server that chose a version older than TLS 1.2 in its hello (the client's own library
    // may end the handshake before the server can send an alert).
    if (watch_.ServerVersion() > 0 && watch_.ServerVersion() < 0x0303)
      Refuse(port, Said(Phrase::VersionRefused), NetworkFailure::TlsVersion);
    const Said words = Said::Fact(SystemWords(static_cast<DWORD>(status_)));
    if (asked_ && options_.cert.empty())
      Refuse(port, Said(Phrase::WithWords, {FaultSaid(Fault::ClientCertificateRequired), words}),
             NetworkFailure::ClientCertificate);
    Refuse(port, Said(Phrase::HandshakeFailed, {words}), NetworkFailure::TlsFailed);
  }

  bool ClientCertificateAsked() const override { return asked_; }

  void Encrypt(std::span<const uint8_t> plain) override {
    const size_t most = std::max<size_t>(sizes_.cbMaximumMessage, 1);
    for (size_t at = 0; at < plain.size(); at += most) {
      const size_t n = std::min(most, plain.size() - at);
      std::vector<uint8_t> record(sizes_.cbHeader + n + sizes_.cbTrailer);
      std::copy_n(plain.data() + at, n, record.data() + sizes_.cbHeader);
      SecBuffer buffers[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<ULONG>(n), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      if (EncryptMessage(&context_, 0, &desc, 0) != SEC_E_OK) return;
      for (int i = 0; i < 3; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(buffers[i].pvBuffer);
        out_.insert(out_.end(), bytes, bytes + buffers[i].cbBuffer);
      }
    }
  }

  Status Decrypt(std::vector<uint8_t>& plain, std::error_code& error) override {
    while (!in_.empty()) {
      SecBuffer buffers[4] = {{static_cast<ULONG>(in_.size()), SECBUFFER_DATA, in_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS s = DecryptMessage(&context_, &desc, 0, nullptr);
      if (s == SEC_E_INCOMPLETE_MESSAGE) return Status::Open;
      if (s == SEC_I_CONTEXT_EXPIRED) return Status::Ended;
      if (s != SEC_E_OK && s != SEC_I_RENEGOTIATE) {
        error = MakeError(asked_ && options_.cert.empty() ? Fault::ClientCertificateRequired
                                                          : Fault::Broken);
        return Status::Failed;
      }
      const SecBuffer* extra = nullptr;
      for (const SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.pvBuffer != nullptr) {
          const auto* bytes = static_cast<const uint8_t*>(b.pvBuffer);
          plain.insert(plain.end(), bytes, bytes + b.cbBuffer);
        }
        if (b.BufferType == SECBUFFER_EXTRA) extra = &b;
      }
      if (extra != nullptr) {
        in_.erase(in_.begin(), in_.end() - static_cast<long>(extra->cbBuffer));
      } else {
        in_.clear();
      }
      // A TLS 1.3 post-handshake message (a ticket, a key update): the context takes it.
      if (s == SEC_I_RENEGOTIATE && Continue(true) == Progress::Failed) {
        error = MakeError(Fault::Broken);
        return Status::Failed;
      }
    }
    return Status::Open;
  }

  void Close() override {
    if (!haveContext_) return;
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer in{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &in};
    if (ApplyControlToken(&context_, &inDesc) != SEC_E_OK) return;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    const SECURITY_STATUS s =
        InitializeSecurityContextA(&cred_, &context_, const_cast<char*>(host_.c_str()), kWanted, 0,
                                   0, nullptr, 0, nullptr, &outDesc, &attributes, nullptr);
    if (out.pvBuffer != nullptr) {
      if (s == SEC_E_OK || s == SEC_I_CONTEXT_EXPIRED) {
        const auto* bytes = static_cast<const uint8_t*>(out.pvBuffer);
        out_.insert(out_.end(), bytes, bytes + out.cbBuffer);
      }
      FreeContextBuffer(out.pvBuffer);
    }
  }

  std::vector<uint8_t> TakeOutput() override {
    std::vector<uint8_t> bytes;
    bytes.swap(out_);
    return bytes;
  }

  std::string Version() const override {
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(const_cast<CtxtHandle*>(&context_), SECPKG_ATTR_CONNECTION_INFO,
                                &info) != SEC_E_OK)
      return "TLS";
    if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) return "TLS 1.3";
    if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) return "TLS 1.2";
    return "TLS";
  }

 private:
  void KeepExtra(const SecBuffer& extra) {
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= in_.size())
      in_.erase(in_.begin(), in_.end() - static_cast<long>(extra.cbBuffer));
    else
      in_.clear();
  }

  // The server's certificate as the port says; false with verdict_ set when it is refused.
  bool Verify() {
    // The version agreed, whatever the credentials asked for (Wine takes the newer credentials
    // but not their disabled versions): TLS 1.2 at least, as on Linux.
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK &&
        (info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0)
      return Refused(Said(Phrase::VersionRefused), NetworkFailure::TlsVersion);
    // A post-handshake message brings the server's certificate again: the last one is let go.
    if (remote_ != nullptr) CertFreeCertificateContext(remote_);
    remote_ = nullptr;
    if (QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote_) != SEC_E_OK ||
        remote_ == nullptr)
      return Refused(Said(Phrase::NoCertificateSent));
    const CertificateFacts facts = FactsOf(remote_);
    if (!options_.fingerprint.empty()) {
      if (facts.fingerprint == options_.fingerprint) return true;
      return Refused(PinMismatchReason(facts, options_.fingerprint), NetworkFailure::PinMismatch);
    }
    const ChainWalk walk = WalkChain();
    if (!walk.topWeak.empty()) return Refused(walk.topWeak);
    if (walk.errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
      untrusted_ = true;
      return Refused(UntrustedVerdict(facts, walk.selfSigned));
    }
    if (!walk.walked.empty()) return Refused(walk.walked, walk.walkedKind);
    if (!walk.constrained.empty()) return Refused(walk.constrained);
    const DWORD errors = walk.errors & ~(CERT_TRUST_INVALID_NAME_CONSTRAINTS |
                                         CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
                                         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT);
    if (errors != 0) return Refused(Said(Phrase::CertificateRefused, {ChainFaults(errors)}));
    const CertificateNames names = NamesOf(remote_);
    if (!NameMatches(names, host_))
      return Refused(NameMismatchReason(names, host_), NetworkFailure::NameMismatch);
    return true;
  }

  // A refusal of the server's certificate: its words and kind, for Throw.
  bool Refused(Said reason, NetworkFailure kind = NetworkFailure::NotTrusted) {
    verdictKind_ = kind;
    verdict_ = std::move(reason);
    return false;
  }

  // What the chain of the server's certificate says, taken before the chain is freed.
  struct ChainWalk {
    DWORD errors = 0;         // the chain engine's, the dates and the anchor said apart
    bool selfSigned = false;  // the server's certificate is its own issuer
    Said topWeak;             // the chain's top too weak to trust
    Said walked;              // the first certificate down from the top too weak or out of date
    NetworkFailure walkedKind = NetworkFailure::NotTrusted;
    Said constrained;  // a name outside the chain's name constraints
  };

  // The chain, through the port's CAs when it names them, else to the system's roots.
  ChainWalk WalkChain() {
    ChainWalk walk;
    PCCERT_CHAIN_CONTEXT chain = BuildChain();
    walk.errors = chain != nullptr ? chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown
                                   : CERT_TRUST_IS_PARTIAL_CHAIN;
    walk.selfSigned = CertCompareCertificateName(X509_ASN_ENCODING, &remote_->pCertInfo->Subject,
                                                 &remote_->pCertInfo->Issuer);
    // Every certificate of the chain, the leaf's first.
    std::vector<PCCERT_CONTEXT> path;
    if (chain != nullptr && chain->cChain > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      for (DWORD i = 0; i < simple->cElement; ++i)
        path.push_back(simple->rgpElement[i]->pCertContext);
    }
    if (path.empty()) path.push_back(remote_);
    if (chain != nullptr && caStore_ != nullptr) {
      // Trusted when the chain ends at a root (a self-signed certificate, the server's own too)
      // that the port's CA file holds byte for byte, whatever the system thinks of it (Wine's
      // CERT_FIND_EXISTING matches a forgery by its issuer and serial number); an intermediate
      // alone is no end, as OpenSSL has it.
      const PCCERT_CONTEXT end = path.back();
      const bool root = CertCompareCertificateName(X509_ASN_ENCODING, &end->pCertInfo->Subject,
                                                   &end->pCertInfo->Issuer);
      const bool ours = root && IsTrustedAnchor(DerOf(end), trusted_);
      walk.errors =
          ours ? walk.errors & ~(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)
               : walk.errors | CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
    WalkDown(path, walk);
    if (chain != nullptr) CertFreeCertificateChain(chain);
    walk.errors &= ~CERT_TRUST_IS_NOT_TIME_VALID;  // said with the certificate and the date
    return walk;
  }

  // Asked for server authentication; built from what it has, never fetching an issuer or a
  // revocation list (a man in the middle would choose where to), so it ends within the handshake.
  // Nothing when no chain could be built.
  PCCERT_CHAIN_CONTEXT BuildChain() const {
    HCERTSTORE extra = remote_->hCertStore;
    HCERTSTORE both = nullptr;
    if (caStore_ != nullptr) {
      both = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
      CertAddStoreToCollection(both, remote_->hCertStore, 0, 0);
      CertAddStoreToCollection(both, caStore_, 0, 0);
      extra = both;
    }
    LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const bool built = CertGetCertificateChain(
        nullptr, remote_, nullptr, extra, &para,
        CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AIA, nullptr, &chain);
    if (both != nullptr) CertCloseStore(both, 0);
    return built ? chain : nullptr;
  }

  // What is said of the chain's certificates, as OpenSSL walks a chain: from its top down, each
  // certificate strong enough (the shared verifier's measure), then within its dates. The top is
  // looked at before trust is; the rest only once trusted. And the chain's name constraints, by
  // the shared verifier (Wine's chain engine does not apply DNS constraints).
  static void WalkDown(const std::vector<PCCERT_CONTEXT>& path, ChainWalk& walk) {
    const size_t last = path.size() - 1;
    walk.topWeak = WeaknessOf(KeyAndSignatureOf(path[last]), true);
    if (!walk.topWeak.empty())
      walk.topWeak = WeakCertificateReason(FactsOf(path[last]), last > 0, walk.topWeak);
    std::vector<std::vector<uint8_t>> ders;
    for (const PCCERT_CONTEXT c : path) ders.emplace_back(DerOf(c).begin(), DerOf(c).end());
    walk.constrained = NameConstraintViolation(ders);
    for (size_t i = last + 1; i-- > 0 && walk.walked.empty();) {
      if (i != last) {
        if (Said w = WeaknessOf(KeyAndSignatureOf(path[i]), false); !w.empty()) {
          walk.walked = WeakCertificateReason(FactsOf(path[i]), i > 0, w);
          break;
        }
      }
      if (const LONG dates = CertVerifyTimeValidity(nullptr, path[i]->pCertInfo); dates != 0) {
        walk.walked = OutOfDateReason(FactsOf(path[i]), i > 0, dates > 0);
        walk.walkedKind = dates > 0 ? NetworkFailure::Expired : NetworkFailure::NotYetValid;
      }
    }
  }

  static constexpr ULONG kWanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                   ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                   ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                   ISC_REQ_MANUAL_CRED_VALIDATION;
  TlsOptions options_;
  std::string host_;
  std::unique_ptr<ClientIdentity> client_;
  HandshakeWatch watch_;
  CredHandle cred_{};
  CtxtHandle context_{};
  bool haveCred_ = false;
  bool haveContext_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<uint8_t> in_, out_;
  PCCERT_CONTEXT remote_ = nullptr;
  HCERTSTORE caStore_ = nullptr;
  std::vector<std::vector<uint8_t>> trusted_;  // the CA file's certificates
  SECURITY_STATUS status_ = SEC_E_OK;
  Said verdict_;
  NetworkFailure verdictKind_ = NetworkFailure::NotTrusted;
  bool untrusted_ = false;
  bool asked_ = false;
};

}  // namespace

// A SID's name as Windows shows it ("BUILTIN\\Guests", "RACK-3\\bench"), else its S-1-… form.
std::string SidName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use{};
  std::wstring text;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    text = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  } else {
    wchar_t* sidText = nullptr;
    if (ConvertSidToStringSidW(sid, &sidText)) {
      text = sidText;
      LocalFree(sidText);
    }
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8.empty() ? "another account" : utf8;
}

// ssh's rule on Windows: a secret file that anyone may read but its owner, SYSTEM and the
// Administrators (Everyone, the Users or Guests group, another user), or that has no access list
// at all (as on a FAT stick), is refused, in the words of the Linux rule.
Said KeyFileProblem(const std::string& path, Phrase what) {
  const std::wstring wide =
      std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())).wstring();
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return {};  // not readable at all: the open says so
  const auto isWellKnown = [](PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
  };
  std::string who = dacl == nullptr ? "Everyone" : "";
  constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; dacl != nullptr && who.empty() && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kRead) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool trusted = (owner != nullptr && EqualSid(sid, owner)) ||
                         isWellKnown(sid, WinLocalSystemSid) ||
                         isWellKnown(sid, WinBuiltinAdministratorsSid);
    if (!trusted) who = isWellKnown(sid, WinWorldSid) ? "Everyone" : SidName(sid);
  }
  LocalFree(sd);
  if (who.empty()) return {};
  return Said(Phrase::FileReadByOthers,
              {Said(what), Said::Fact(path), Said::Fact(who),
               Said::Fact("icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:R\"")});
}

std::unique_ptr<Session> StartSession(const NetworkPort& port, CancelHandle cancel) {
  return std::make_unique<SchannelSession>(port, cancel);
}

}  // namespace serial::tls
