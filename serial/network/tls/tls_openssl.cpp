// The TLS session on Linux: OpenSSL over memory BIOs, so the line does the socket's I/O and keeps
// its waits and cancel. The server is verified as the port says (its CA file, the system's
// roots, or a pinned fingerprint), its name against the port's host, TLS 1.2 at least.
//
// OpenSSL is loaded when the first TLS session starts, not with the program: mapping and
// relocating libssl and libcrypto cost every start some milliseconds, which a program that opens
// no TLS port never pays. Its headers give the types and, through decltype, each function's type;
// the functions are pointers of the same names below, which hide the library's own in this file
// (its macros, such as SSL_CTX_set_min_proto_version, expand to calls that find them too).
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "private_key.hpp"
#include "serial/errors.hpp"
#include "tls.hpp"
#include "tls_file.hpp"
#include "tls_openssl.hpp"
#include "verifier.hpp"

// Every OpenSSL function used here.
// clang-format off
#define RADIOSET_OPENSSL_FUNCTIONS(X) \
  X(ASN1_TIME_to_tm) X(BIO_ctrl) \
  X(BIO_ctrl_pending) X(BIO_free) X(BIO_new) X(BIO_read) X(BIO_s_mem) X(BIO_write) \
  X(ERR_clear_error) X(ERR_get_error) X(ERR_peek_last_error) X(ERR_reason_error_string) \
  X(EVP_sha256) \
  X(OPENSSL_sk_num) X(OPENSSL_sk_value) \
  X(SSL_CTX_check_private_key) X(SSL_CTX_ctrl) X(SSL_CTX_free) X(SSL_CTX_load_verify_locations) \
  X(SSL_CTX_new) X(SSL_CTX_set_cert_cb) X(SSL_CTX_set_default_passwd_cb) \
  X(SSL_CTX_set_default_passwd_cb_userdata) X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_verify) X(SSL_CTX_use_certificate_chain_file) \
  X(SSL_ctrl) X(SSL_do_handshake) X(SSL_free) X(SSL_get0_param) \
  X(SSL_get_error) X(SSL_get_ex_data) X(SSL_get_ex_data_X509_STORE_CTX_idx) \
  X(SSL_get_verify_result) X(SSL_get_version) X(SSL_new) X(SSL_read_ex) X(SSL_set1_host) \
  X(SSL_set_bio) X(SSL_set_connect_state) X(SSL_set_ex_data) X(SSL_write_ex) \
  X(TLS_client_method) X(X509_NAME_print_ex) \
  X(X509_STORE_CTX_get0_cert) X(X509_STORE_CTX_get0_chain) X(X509_STORE_CTX_get_current_cert) \
  X(X509_STORE_CTX_get_error) \
  X(X509_STORE_CTX_get_error_depth) \
  X(X509_STORE_CTX_get_ex_data) \
  X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_digest) X(X509_free) X(X509_get0_notAfter) \
  X(X509_get0_notBefore) X(X509_get_issuer_name) \
  X(X509_get_subject_name) \
  X(X509_up_ref) X(X509_verify_cert_error_string) X(i2d_X509) X(BIO_new_mem_buf) \
  X(PEM_read_bio_PrivateKey) X(SSL_CTX_use_PrivateKey) X(EVP_PKEY_free) X(SSL_shutdown) \
  X(EVP_MAC_fetch) X(EVP_MAC_free) X(EVP_MAC_CTX_new) X(EVP_MAC_CTX_free) X(EVP_MAC_init) \
  X(EVP_MAC_update) X(EVP_MAC_final) X(OSSL_PARAM_construct_utf8_string) \
  X(OSSL_PARAM_construct_end) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_DecryptInit_ex) \
  X(EVP_DecryptUpdate) X(EVP_CIPHER_CTX_set_padding) X(EVP_aes_128_cbc) X(EVP_aes_192_cbc) \
  X(EVP_aes_256_cbc) X(d2i_AutoPrivateKey)
// clang-format on

namespace serial::tls {
namespace {

// Set once, by LoadLibraryProblem when LoadProblem first runs (whose static initialisation orders
// them before every use on any thread); null until then.
#define RADIOSET_POINTER(name) decltype(&::name) name = nullptr;
RADIOSET_OPENSSL_FUNCTIONS(RADIOSET_POINTER)
#undef RADIOSET_POINTER

#define RADIOSET_TEXT(x) #x
#define RADIOSET_SONAME(major) "libssl.so." RADIOSET_TEXT(major)
constexpr const char* kLibrary = RADIOSET_SONAME(OPENSSL_VERSION_MAJOR);
#undef RADIOSET_SONAME
#undef RADIOSET_TEXT

// Loads the library once per process: "" when TLS can be used, else why not.
const std::string& LoadProblem() {
  static const std::string problem = LoadLibraryProblem(kLibrary, true);
  return problem;
}

// A refusal of a file or the session; the handshake's named verdicts say their own kind.
[[noreturn]] void Refuse(const NetworkPort& port, Said reason,
                         NetworkFailure failure = NetworkFailure::CertificateFiles) {
  RefuseOpen(port, 0, std::move(reason), failure);
}

// OpenSSL's words for the last error in its queue, which is cleared.
std::string OpenSslWords() {
  unsigned long last = 0;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) last = e;
  if (last == 0) return "no reason given";
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? reason : "error " + std::to_string(last);
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, n > 0 ? static_cast<size_t>(n) : 0);
  BIO_free(bio);
  return text;
}

std::string NameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return BioText(bio);
}

std::string TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::string Fingerprint(const X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  X509_digest(cert, EVP_sha256(), digest, &size);
  return FingerprintText(std::span<const uint8_t>(digest, size));
}

CertificateFacts FactsOf(const X509* cert) {
  CertificateFacts f;
  if (cert == nullptr) return f;
  f.fingerprint = Fingerprint(cert);
  f.subject = Printable(NameText(X509_get_subject_name(cert)));
  f.issuer = Printable(NameText(X509_get_issuer_name(cert)));
  f.notBefore = TimeText(X509_get0_notBefore(cert));
  f.notAfter = TimeText(X509_get0_notAfter(cert));
  return f;
}

// A certificate's DER, which the shared verifier reads.
std::vector<uint8_t> DerOf(const X509* cert) {
  const int size = i2d_X509(cert, nullptr);
  if (size <= 0) return {};
  std::vector<uint8_t> der(static_cast<size_t>(size));
  unsigned char* at = der.data();
  i2d_X509(cert, &at);
  return der;
}

// A certificate's key and signature, measured by the shared verifier from its DER.
KeyAndSignature KeyAndSignatureOf(const X509* cert) {
  const std::vector<uint8_t> der = DerOf(cert);
  const auto parts = ReadCertificate(der);
  return parts ? tls::KeyAndSignatureOf(*parts) : KeyAndSignature{"undecodable", 0, "?", {}};
}

// The names of a certificate, read from its DER by the shared verifier.
CertificateNames NamesOf(const X509* cert) {
  const std::vector<uint8_t> der = DerOf(cert);
  const auto parts = ReadCertificate(der);
  if (!parts) {
    CertificateNames broken;
    broken.malformed = true;
    return broken;
  }
  return tls::NamesOf(parts->altNames, parts->subject);
}

bool IsAddress(const std::string& host) {
  return AddressBytes(host).has_value();  // the verifier's reading of an address
}

// Reasons of a failed handshake that say the server speaks no TLS, or none we accept.
bool IsVersionRefused(int reason) {
  return reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION || reason == SSL_R_UNSUPPORTED_PROTOCOL ||
         reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_VERSION_TOO_LOW;
}
bool IsNotTls(int reason) {
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_RECORD_LENGTH_MISMATCH || reason == SSL_R_HTTP_REQUEST ||
         reason == SSL_R_UNEXPECTED_MESSAGE || reason == SSL_R_UNEXPECTED_RECORD;
}
constexpr int kAlertBase = SSL_AD_REASON_OFFSET;
bool IsAlert(int reason) {
  return reason > kAlertBase && reason < kAlertBase + 256;
}

// HMAC through OpenSSL's EVP_MAC, keyed once, for the shared PBKDF2.
class OpenSslHmac : public Hmac {
 public:
  OpenSslHmac(Pbes2::Hash hash, std::span<const uint8_t> key) {
    const char* name = hash == Pbes2::Hash::Sha1     ? "SHA1"
                       : hash == Pbes2::Hash::Sha256 ? "SHA256"
                       : hash == Pbes2::Hash::Sha384 ? "SHA384"
                                                     : "SHA512";
    size_ = hash == Pbes2::Hash::Sha1     ? 20
            : hash == Pbes2::Hash::Sha256 ? 32
            : hash == Pbes2::Hash::Sha384 ? 48
                                          : 64;
    mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    ctx_ = mac_ != nullptr ? EVP_MAC_CTX_new(mac_) : nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_end()};
    keyed_ = ctx_ != nullptr && EVP_MAC_init(ctx_, key.data(), key.size(), params) == 1;
  }
  ~OpenSslHmac() override {
    if (ctx_ != nullptr) EVP_MAC_CTX_free(ctx_);
    if (mac_ != nullptr) EVP_MAC_free(mac_);
  }
  OpenSslHmac(const OpenSslHmac&) = delete;
  OpenSslHmac& operator=(const OpenSslHmac&) = delete;
  size_t Size() const override { return size_; }
  bool Mac(std::span<const uint8_t> message, std::span<uint8_t> out) override {
    size_t written = 0;
    return keyed_ && EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1 &&  // the same key again
           EVP_MAC_update(ctx_, message.data(), message.size()) == 1 &&
           EVP_MAC_final(ctx_, out.data(), &written, out.size()) == 1 && written == size_;
  }

 private:
  EVP_MAC* mac_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
  size_t size_ = 0;
  bool keyed_ = false;
};

// A PBES2 key's contents deciphered (AES-CBC, the padding left on) with the key PBKDF2 derived
// from the passphrase; throws OpenCancelled when the cancel ends the derivation.
std::vector<uint8_t> Decipher(const Pbes2& p, const std::string& passphrase, CancelHandle cancel,
                              Said& problem) {
  std::vector<uint8_t> secret(p.keyBytes), out(p.encrypted.size() + 32);
  const WipedOnExit wipeSecret(secret);
  OpenSslHmac hmac(p.prf, {reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()});
  const Derivation derived =
      Pbkdf2(hmac, p.salt, p.iterations, secret, [cancel] { return WaitForCancel(cancel, 0); });
  if (derived == Derivation::Cancelled) throw OpenCancelled();
  if (derived == Derivation::HmacFailed) {
    problem = Said(Phrase::HmacFailed);
    return {};
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const EVP_CIPHER* aes = p.keyBytes == 16   ? EVP_aes_128_cbc()
                          : p.keyBytes == 24 ? EVP_aes_192_cbc()
                                             : EVP_aes_256_cbc();
  int n = 0;
  const bool done = ctx != nullptr &&
                    EVP_DecryptInit_ex(ctx, aes, nullptr, secret.data(), p.iv.data()) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_DecryptUpdate(ctx, out.data(), &n, p.encrypted.data(),
                                      static_cast<int>(p.encrypted.size())) == 1;
  if (ctx != nullptr) EVP_CIPHER_CTX_free(ctx);
  out.resize(done ? static_cast<size_t>(n) : 0);
  if (!done) problem = Said::Fact(OpenSslWords());
  return out;
}

struct Free {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  void operator()(SSL* s) const { SSL_free(s); }
  void operator()(X509* x) const { X509_free(x); }
};

class OpenSslSession : public Session {
 public:
  OpenSslSession(const NetworkPort& port, CancelHandle cancel)
      : options_(port.options), cancel_(cancel) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_)
      Refuse(port, Said(Phrase::TlsUnavailable, {Said::Fact(OpenSslWords())}),
             NetworkFailure::TlsFailed);
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    if (!options_.ca.empty()) {
      const TlsFile ca = ReadTlsFile(options_.ca, Phrase::CaFile, kMostCaFileBytes);
      if (!ca.problem.empty()) Refuse(port, ca.problem);
      trusted_ = PemBlocks(ca.bytes, "CERTIFICATE");
      if (SSL_CTX_load_verify_locations(ctx_.get(), options_.ca.c_str(), nullptr) != 1)
        Refuse(port, TlsFileUnusable(Phrase::CaFile, options_.ca, OpenSslWords()));
    } else if (options_.fingerprint.empty()) {
      SSL_CTX_set_default_verify_paths(ctx_.get());  // SSL_CERT_FILE and SSL_CERT_DIR too
    }
    if (!options_.cert.empty()) UseClientCertificate(port);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, &Verify);
    SSL_CTX_set_cert_cb(ctx_.get(), &Asked, this);

    ssl_.reset(SSL_new(ctx_.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl_ || in == nullptr || out == nullptr)
      Refuse(port, Said(Phrase::TlsInternal, {Said::Fact(OpenSslWords())}));
    BIO_set_mem_eof_return(in, -1);  // empty: "more needed", never an end
    SSL_set_bio(ssl_.get(), in, out);
    in_ = in;
    out_ = out;
    SSL_set_app_data(ssl_.get(), this);
    SSL_set_connect_state(ssl_.get());
    const std::string bare = port.host.substr(0, port.host.find('%'));
    host_ = bare;
    if (!IsAddress(bare)) SSL_set_tlsext_host_name(ssl_.get(), bare.c_str());
    if (options_.fingerprint.empty()) {
      if (IsAddress(bare))
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), bare.c_str());
      else
        SSL_set1_host(ssl_.get(), bare.c_str());
    }
  }

  void Feed(std::span<const uint8_t> bytes) override {
    if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
  }

  Progress Handshake() override {
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_.get());
    if (r == 1) return Progress::Done;
    const int e = SSL_get_error(ssl_.get(), r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return Progress::More;
    reason_ = ERR_GET_REASON(ERR_peek_last_error());
    words_ = OpenSslWords();
    return Progress::Failed;
  }

  [[noreturn]] void Throw(const NetworkPort& port) override {
    const CertificateFacts facts = FactsOf(leaf_.get());
    if (pinMismatch_)
      Refuse(port, PinMismatchReason(facts, options_.fingerprint), NetworkFailure::PinMismatch);
    if (!weakness_.empty()) Refuse(port, weakness_, NetworkFailure::NotTrusted);
    if (!constraint_.empty()) Refuse(port, constraint_, NetworkFailure::NotTrusted);
    // A certificate whose names do not decode is one OpenSSL will not even place in a chain
    // ("unable to get local issuer"): its names are what is wrong with it, as on Windows.
    if (reason_ == SSL_R_CERTIFICATE_VERIFY_FAILED && leaf_ && NamesOf(leaf_.get()).malformed)
      Refuse(port, NameMismatchReason(NamesOf(leaf_.get()), host_), NetworkFailure::NameMismatch);
    if (reason_ == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      const long v = verifyError_ != X509_V_OK ? verifyError_ : SSL_get_verify_result(ssl_.get());
      switch (v) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          Refuse(port, NameMismatchReason(NamesOf(leaf_.get()), host_),
                 NetworkFailure::NameMismatch);
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: {
          const bool issuer = faultDepth_ > 0 && faultCert_;
          const bool expired = v == X509_V_ERR_CERT_HAS_EXPIRED;
          Refuse(port, OutOfDateReason(issuer ? FactsOf(faultCert_.get()) : facts, issuer, expired),
                 expired ? NetworkFailure::Expired : NetworkFailure::NotYetValid);
        }
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED: {
          throw UntrustedServer(
              port.Url(), UntrustedVerdict(facts, v == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
              facts);
        }
        default:
          Refuse(port,
                 Said(Phrase::CertificateRefused, {Said::Fact(X509_verify_cert_error_string(v))}),
                 NetworkFailure::NotTrusted);
      }
    }
    if (IsVersionRefused(reason_))
      Refuse(port, Said(Phrase::VersionRefused), NetworkFailure::TlsVersion);
    if (IsNotTls(reason_))
      Refuse(port, Said(Phrase::NotTlsWords, {Said::Fact(words_)}), NetworkFailure::NotTls);
    if (const Fault f = FaultOf(reason_); f == Fault::ClientCertificateRequired)
      Refuse(port, FaultSaid(f), NetworkFailure::ClientCertificate);
    if (IsAlert(reason_)) RefuseByAlert(port, reason_ - kAlertBase, asked_, options_.cert);
    Refuse(port, Said(Phrase::HandshakeFailed, {Said::Fact(words_)}), NetworkFailure::TlsFailed);
  }

  bool ClientCertificateAsked() const override { return asked_; }

  void Encrypt(std::span<const uint8_t> plain) override {
    size_t done = 0;
    while (done < plain.size()) {
      size_t written = 0;
      if (SSL_write_ex(ssl_.get(), plain.data() + done, plain.size() - done, &written) != 1) {
        ERR_clear_error();
        return;  // only after a fault, which Decrypt reports
      }
      done += written;
    }
  }

  Status Decrypt(std::vector<uint8_t>& plain, std::error_code& error) override {
    uint8_t buffer[16384];
    for (;;) {
      size_t n = 0;
      ERR_clear_error();
      const int r = SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &n);
      if (r == 1) {
        plain.insert(plain.end(), buffer, buffer + n);
        continue;
      }
      const int e = SSL_get_error(ssl_.get(), r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return Status::Open;
      if (e == SSL_ERROR_ZERO_RETURN) return Status::Ended;
      const int reason = ERR_GET_REASON(ERR_peek_last_error());
      if (IsAlert(reason)) alert_ = reason - kAlertBase;
      error = MakeError(FaultOf(reason));
      ERR_clear_error();
      return Status::Failed;
    }
  }

  void Close() override {
    SSL_shutdown(ssl_.get());  // writes close_notify; the server's answer is not awaited
    ERR_clear_error();
  }

  std::vector<uint8_t> TakeOutput() override {
    std::vector<uint8_t> bytes(BIO_ctrl_pending(out_));
    if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }

  std::string Version() const override {
    const std::string v = SSL_get_version(ssl_.get());  // "TLSv1.3"
    return v.starts_with("TLSv") ? "TLS " + v.substr(4) : v;
  }

  int Alert() const override { return alert_; }

 private:
  void UseClientCertificate(const NetworkPort& port) {
    if (options_.key.empty()) Refuse(port, Said(Phrase::KeyNeeded));
    if (const TlsFile c = ReadTlsFile(options_.cert, Phrase::CertificateFile, kMostPemFileBytes);
        !c.problem.empty())
      Refuse(port, c.problem);
    // The key's bytes and the passphrase are wiped however this ends (a refusal, the cancel).
    TlsFile key = ReadTlsFile(options_.key, Phrase::KeyFile, kMostPemFileBytes);
    const WipedOnExit wipeKey(key.bytes);
    const WipedOnExit wipePassphrase(passphrase_);
    if (!key.problem.empty()) Refuse(port, key.problem);
    if (Said p = KeyFileProblem(options_.key, Phrase::KeyFile); !p.empty()) Refuse(port, p);
    // A derivation this program will not run is refused before OpenSSL would run it.
    for (const std::vector<uint8_t>& block : PemBlocks(key.bytes, "ENCRYPTED PRIVATE KEY")) {
      if (const EncryptedKeyInfo info = ReadEncryptedPrivateKeyInfo(block); info.unbounded)
        Refuse(port, Said(Phrase::KeyCannotOpen, {Said::Fact(options_.key), info.unsupported}));
    }
    // An encrypted key's passphrase comes from the port, never from a prompt on the terminal.
    passphrase_ = PassphraseOf(port);
    if (SSL_CTX_use_certificate_chain_file(ctx_.get(), options_.cert.c_str()) != 1)
      Refuse(port, TlsFileUnusable(Phrase::CertificateFile, options_.cert, OpenSslWords()));
    // The key from the bytes read above, which are then wiped: a PBES2 key deciphered here (its
    // derivation ends on the cancel), any other by OpenSSL.
    EVP_PKEY* pkey = OpenedHere(port, key.bytes);
    if (pkey == nullptr && !passphraseAsked_) {
      if (BIO* bio = BIO_new_mem_buf(key.bytes.data(), static_cast<int>(key.bytes.size()))) {
        pkey = PEM_read_bio_PrivateKey(bio, nullptr, &Passphrase, this);
        BIO_free(bio);
      }
    }
    const bool used = pkey != nullptr && SSL_CTX_use_PrivateKey(ctx_.get(), pkey) == 1;
    if (pkey != nullptr) EVP_PKEY_free(pkey);
    if (!used && passphraseAsked_) {
      ERR_clear_error();
      throw EncryptedKey(port.Url(), EncryptedKeyReason(options_.key, passphraseGiven_),
                         passphraseGiven_);
    }
    if (!used && ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH)
      Refuse(port, TlsFileUnusable(Phrase::KeyFile, options_.key, OpenSslWords()));
    if (!used || SSL_CTX_check_private_key(ctx_.get()) != 1) {
      ERR_clear_error();
      Refuse(port,
             Said(Phrase::KeyMismatch, {Said::Fact(options_.key), Said::Fact(options_.cert)}));
    }
  }

  // The key of a file's first encrypted PBES2 block, deciphered with the port's passphrase;
  // nullptr when the file holds no such block (OpenSSL reads it) or the passphrase does not open
  // it (passphraseAsked_ set, as OpenSSL's callback sets it).
  EVP_PKEY* OpenedHere(const NetworkPort& port, const std::string& pem) {
    std::vector<std::vector<uint8_t>> blocks = PemBlocks(pem, "ENCRYPTED PRIVATE KEY");
    if (blocks.empty()) return nullptr;
    const EncryptedKeyInfo info = ReadEncryptedPrivateKeyInfo(blocks.front());
    if (!info.scheme) return nullptr;
    passphraseAsked_ = true;
    passphraseGiven_ = !passphrase_.empty();
    if (passphrase_.empty()) return nullptr;
    Said problem;
    std::vector<uint8_t> plain = Decipher(*info.scheme, passphrase_, cancel_, problem);
    const WipedOnExit wipePlain(plain);
    if (!problem.empty())
      Refuse(port, Said(Phrase::KeyCannotOpen, {Said::Fact(options_.key), std::move(problem)}));
    if (!OpenedKey(plain)) return nullptr;  // the padding or the DER: a wrong passphrase
    const unsigned char* at = plain.data();
    return d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(plain.size() - plain.back()));
  }

  Fault FaultOf(int reason) const {
    const bool wanted = reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED ||
                        (asked_ && options_.cert.empty() &&
                         (reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE ||
                          reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE));
    if (wanted) return Fault::ClientCertificateRequired;
    return IsAlert(reason) ? Fault::Refused : Fault::Broken;
  }

  // The chain built so far, the leaf first, each certificate's DER.
  static std::vector<std::vector<uint8_t>> ChainOf(X509_STORE_CTX* store) {
    std::vector<std::vector<uint8_t>> chain;
    if (const STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(store))
      for (int i = 0; i < sk_X509_num(built); ++i) chain.push_back(DerOf(sk_X509_value(built, i)));
    return chain;
  }

  // The chain's checks, or the pin in their place; notes the server's certificate and the first
  // fault for Throw.
  static int Verify(int ok, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<OpenSslSession*>(SSL_get_app_data(ssl));
    // The certificate of this handshake (a renegotiation brings another one to judge).
    if (X509* leaf = X509_STORE_CTX_get0_cert(store);
        leaf != nullptr && leaf != self->leaf_.get() && X509_up_ref(leaf) == 1)
      self->leaf_.reset(leaf);
    // A pin trusts that one certificate, whatever its chain and dates, as ssh's known hosts do.
    if (!self->options_.fingerprint.empty()) {
      const bool same = self->leaf_ && Fingerprint(self->leaf_.get()) == self->options_.fingerprint;
      self->pinMismatch_ = !same;
      return same ? 1 : 0;
    }
    // Every certificate of the chain strong enough, by the shared verifier's measure, before
    // OpenSSL's own verdict on it (the same words on both builds).
    if (X509* at = X509_STORE_CTX_get_current_cert(store);
        at != nullptr && self->weakness_.empty()) {
      const int depth = X509_STORE_CTX_get_error_depth(store);
      const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
      const bool anchor = chain != nullptr && depth == sk_X509_num(chain) - 1;
      if (Said w = WeaknessOf(KeyAndSignatureOf(at), anchor); !w.empty()) {
        self->weakness_ = WeakCertificateReason(FactsOf(at), depth > 0, w);
        return 0;
      }
    }
    if (ok == 0 && self->verifyError_ == X509_V_OK) {
      self->verifyError_ = X509_STORE_CTX_get_error(store);
      // Name constraints are said in the shared verifier's words, as on Windows.
      if (self->verifyError_ == X509_V_ERR_PERMITTED_VIOLATION ||
          self->verifyError_ == X509_V_ERR_EXCLUDED_VIOLATION)
        self->constraint_ = NameConstraintViolation(ChainOf(store));
      self->faultDepth_ = X509_STORE_CTX_get_error_depth(store);
      if (X509* at = X509_STORE_CTX_get_current_cert(store); at != nullptr && X509_up_ref(at) == 1)
        self->faultCert_.reset(at);
    }
    if (ok == 1 && X509_STORE_CTX_get_error_depth(store) == 0 && self->leaf_) {
      // The chain as built, the leaf first, for the shared verifier's checks of the whole chain.
      const std::vector<std::vector<uint8_t>> chain = ChainOf(store);
      // Its top is a certificate of the CA file itself, byte for byte.
      if (!self->trusted_.empty() &&
          (chain.empty() || !IsTrustedAnchor(chain.back(), self->trusted_))) {
        self->verifyError_ = X509_V_ERR_CERT_UNTRUSTED;
        return 0;
      }
      if (Said v = NameConstraintViolation(chain); !v.empty()) {
        self->constraint_ = std::move(v);
        return 0;
      }
      // The names have the shared verifier's word too (OpenSSL takes partial wildcards, and a
      // common name where the certificate has addresses but no DNS name): the same verdict as on
      // Windows.
      if (!NameMatches(NamesOf(self->leaf_.get()), self->host_)) {
        self->verifyError_ = X509_V_ERR_HOSTNAME_MISMATCH;
        return 0;
      }
    }
    return ok;
  }
  // OpenSSL asks for an encrypted key's passphrase: the port's, or none (never a prompt).
  static int Passphrase(char* buffer, int size, int, void* self) {
    auto* session = static_cast<OpenSslSession*>(self);
    session->passphraseAsked_ = true;
    const std::string& p = session->passphrase_;
    session->passphraseGiven_ = !p.empty();
    if (p.empty() || p.size() > static_cast<size_t>(size)) return -1;
    std::copy(p.begin(), p.end(), buffer);
    return static_cast<int>(p.size());
  }
  static int Asked(SSL* ssl, void*) {
    static_cast<OpenSslSession*>(SSL_get_app_data(ssl))->asked_ = true;
    return 1;
  }

  TlsOptions options_;
  CancelHandle cancel_;
  std::string host_;
  std::unique_ptr<SSL_CTX, Free> ctx_;
  std::unique_ptr<SSL, Free> ssl_;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  std::unique_ptr<X509, Free> leaf_;
  long verifyError_ = X509_V_OK;
  int faultDepth_ = 0;                     // where in the chain the first fault is
  std::unique_ptr<X509, Free> faultCert_;  // and its certificate
  bool pinMismatch_ = false;
  Said weakness_;    // the verifier's verdict on a certificate too weak to trust
  Said constraint_;  // and on names outside the chain's name constraints
  bool asked_ = false;
  std::string passphrase_;  // wiped once the key is read
  bool passphraseAsked_ = false;
  bool passphraseGiven_ = false;
  std::vector<std::vector<uint8_t>> trusted_;  // the CA file's certificates
  int reason_ = 0;
  int alert_ = -1;  // the alert that ended the session, after the handshake
  std::string words_;
};

}  // namespace

Said KeyFileProblem(const std::string& path, Phrase what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return Said(Phrase::FileModeByOthers, {Said(what), Said::Fact(path), Said::Fact(mode)});
}

std::string LoadLibraryProblem(const std::string& library, bool use) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return "cannot load " + library + " (OpenSSL " + OPENSSL_VERSION_STR +
           " or later is needed): " + (why != nullptr ? why : "no reason given");
  }
  // All or none: a library that lacks one function is not used at all.
  std::vector<void*> found;
  std::string missing;
  const auto find = [&](const char* name) {
    void* f = ::dlsym(handle, name);
    if (f == nullptr && missing.empty()) missing = name;
    found.push_back(f);
  };
#define RADIOSET_FIND(name) find(#name);
  RADIOSET_OPENSSL_FUNCTIONS(RADIOSET_FIND)
#undef RADIOSET_FIND
  if (!missing.empty()) {
    ::dlclose(handle);
    return library + " has no " + missing + " (OpenSSL " + OPENSSL_VERSION_STR +
           " or later is needed)";
  }
  if (!use) {
    ::dlclose(handle);
    return {};
  }
  size_t i = 0;
#define RADIOSET_SET(name) name = reinterpret_cast<decltype(name)>(found[i++]);
  RADIOSET_OPENSSL_FUNCTIONS(RADIOSET_SET)
#undef RADIOSET_SET
  return {};  // the library stays loaded for the program's life
}

std::unique_ptr<Session> StartSession(const NetworkPort& port, CancelHandle cancel) {
  if (const std::string& problem = LoadProblem(); !problem.empty())
    Refuse(port, Said(Phrase::TlsUnavailable, {Said::Fact(problem)}), NetworkFailure::TlsFailed);
  return std::make_unique<OpenSslSession>(port, cancel);
}

}  // namespace serial::tls
