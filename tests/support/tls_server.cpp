/*
 * Makes throwaway PEM certificates and keys with OpenSSL, and runs loopback servers that network
 * tests connect to. MakeCertificate builds and signs, Write puts the pair on disk, and Free drops
 * the objects, so later steps read keys back from the files. HostileCertificates works from files
 * that TestCertificates left in the same folder, so that one must be constructed first. TlsFront
 * and RadioOnLoopback each listen in their constructor and accept on a thread. Their destructors
 * write one byte to a pipe that is never read, so it stays readable and ends every thread that
 * polls it.
 */
#include "tls_server.hpp"

#include "serial/network.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// Owns both pointers, but has no destructor and copies share them: pass each one to Free exactly
// once.
struct Made {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
};

// The value is in OpenSSL's extension config syntax, such as "critical,CA:TRUE". The issuer goes
// into the context because "keyid" is read from the issuer's certificate; a value OpenSSL cannot
// parse throws.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("test certificate extension " + value);
  // Adds a copy at the end (-1), so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for the names ("DNS:localhost,IP:127.0.0.1"), valid from fromDays to toDays
// (from now), signed by the issuer or by itself.
// adjust: what else the certificate holds, made before it is signed (cert, signer).
using Adjust = std::function<void(X509*, X509*)>;
// The caller owns the result and must Free it. A key passed in becomes part of that result, so the
// caller must not free it separately. Without a digest the signature uses SHA-256.
Made MakeCertificate(const std::string& commonName, const std::string& names, const Made* issuer,
                     long fromDays, long toDays, bool ca, bool client, EVP_PKEY* key = nullptr,
                     const EVP_MD* digest = nullptr, const Adjust& adjust = {}) {
  // Counts on across all calls in the process, so certificates of one issuer differ in serial
  // number.
  static long serial = 1;
  Made m;
  // CAs sign with RSA: Wine's chain engine was seen to refuse a valid ECDSA signature (once in
  // a few dozen chains); servers and clients keep EC keys, quick to make.
  m.key = key != nullptr ? key : ca ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  m.cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
  X509_set_version(m.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(m.cert), serial++);
  // Days become seconds relative to now: -30 and -1 give a certificate that began 30 days ago and
  // ended 86400 seconds ago.
  X509_gmtime_adj(X509_getm_notBefore(m.cert), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(m.cert), toDays * 86400);
  // Must come before the extensions, as the subject key identifier "hash" is computed from this
  // public key.
  X509_set_pubkey(m.cert, m.key);
  X509_NAME* name = X509_get_subject_name(m.cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("radioset tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Without an issuer the certificate is its own signer, so its issuer name equals its subject.
  X509* signer = issuer != nullptr ? issuer->cert : m.cert;
  X509_set_issuer_name(m.cert, X509_get_subject_name(signer));
  AddExtension(m.cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(m.cert, signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, which every certificate made here carries.
  if (issuer != nullptr) AddExtension(m.cert, signer, NID_authority_key_identifier, "keyid");
  if (ca) {
    AddExtension(m.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(m.cert, signer, NID_ext_key_usage, client ? "clientAuth" : "serverAuth");
    // With empty names there is no subjectAltName at all, which leaves room for adjust to add its
    // own or for the common name to stand alone.
    if (!names.empty()) AddExtension(m.cert, signer, NID_subject_alt_name, names);
  }
  // The signature covers the extensions and names, so a change after X509_sign would invalidate
  // it.
  if (adjust) adjust(m.cert, signer);
  X509_sign(m.cert, issuer != nullptr ? issuer->key : m.key,
            digest != nullptr ? digest : EVP_sha256());
  return m;
}

// Makes NAME.pem and NAME.key in dir and returns their paths. The objects in m stay with the
// caller.
TestCertificates::Pair Write(const Made& m, const std::filesystem::path& dir,
                             const std::string& name) {
  TestCertificates::Pair p{(dir / (name + ".pem")).string(), (dir / (name + ".key")).string()};
  FILE* f = std::fopen(p.cert.c_str(), "w");
  PEM_write_X509(f, m.cert);
  std::fclose(f);
  // open instead of fopen, so that a newly created key file has mode 0600 from its first moment.
  const int fd = ::open(p.key.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The stream takes over the descriptor; fclose closes both.
  f = ::fdopen(fd, "w");
  PEM_write_PrivateKey(f, m.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  return p;
}

// The pointers are left as they are, so m must not be used afterwards. Certificates it signed are
// unaffected.
void Free(Made& m) {
  X509_free(m.cert);
  EVP_PKEY_free(m.key);
}

// Call it after Write has put the leaf in the file: a TLS server's chain file starts with its own
// certificate, followed by the issuer's.
void AppendCertificate(const std::string& file, X509* cert) {
  FILE* f = std::fopen(file.c_str(), "a");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

// The key in PKCS#8 encrypted with AES-256 (PBKDF2 with HMAC-SHA-256), only its owner may read.
void WriteEncryptedKey(EVP_PKEY* key, const std::string& file, const char* passphrase) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = ::fdopen(fd, "w");
  PEM_write_PKCS8PrivateKey(f, key, EVP_aes_256_cbc(), passphrase,
                            static_cast<int>(std::strlen(passphrase)), nullptr, nullptr);
  std::fclose(f);
}

// A subject of "O=radioset tests" and one common name of exactly these bytes (a NUL too).
void SetCommonName(X509* cert, const std::string& bytes) {
  // A new name replaces the whole subject, so the common name MakeCertificate set does not remain
  // as a second one. The issuer name is left alone.
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("radioset tests"), -1, -1, 0);
  // The explicit length keeps bytes after a NUL; a length of -1 would have stopped at it.
  X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()), -1, 0);
  X509_set_subject_name(cert, name);
  X509_NAME_free(name);
}

// A subjectAltName extension whose value is these bytes, as they are.
void SetRawAltName(X509* cert, const std::string& der) {
  // Wraps the bytes without parsing them. X509V3_EXT_conf_nid would refuse or re-encode the
  // malformed names this is used for.
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(der.data()),
                        static_cast<int>(der.size()));
  X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, NID_subject_alt_name, 0, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(value);
}

// Binds to port 0, so the kernel picks a free port and parallel tests do not collide. The caller
// owns the returned socket.
int Listen(int& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(s, 8);
  // Only after bind does the socket have its real port, so it is read back here.
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

// Returns a connected socket that the caller closes, or -1 when nobody accepts on the port.
int ConnectLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// send may take only part of the data, so it goes on from there until all is out. A peer that is
// gone gives false rather than SIGPIPE; some bytes may have been sent by then.
bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Everything is written during construction. The test CA's key is also left in dir as ca.key,
// which HostileCertificates needs to sign with.
TestCertificates::TestCertificates(const std::filesystem::path& dir) {
  const std::string here = "DNS:localhost,IP:127.0.0.1,IP:::1";
  Made authority = MakeCertificate("radioset test CA", "", nullptr, -1, 30, true, false);
  ca = Write(authority, dir, "ca").cert;
  // One row per plain leaf: where its paths go, file name (also its common name), alternative
  // names, validity in days from now, self-signed or not, client or server use.
  const struct {
    Pair* pair;
    const char* file;
    std::string names;
    long from, to;
    bool self, client;
  } made[] = {
      {&server, "server", here, -1, 30, false, false},
      {&expired, "expired", here, -30, -1, false, false},
      {&notYet, "not-yet", here, 1, 30, false, false},
      {&otherName, "other-name", "DNS:radio.example", -1, 30, false, false},
      {&selfSigned, "self-signed", here, -1, 30, true, false},
      {&client, "client", "", -1, 30, false, true},
      {&otherClient, "other-client", "", -1, 30, false, true},
  };
  for (const auto& m : made) {
    Made c = MakeCertificate(m.file, m.names, m.self ? nullptr : &authority, m.from, m.to, false,
                             m.client);
    *m.pair = Write(c, dir, m.file);
    Free(c);
  }
  // A valid server certificate whose issuer, a CA below the test CA, expired yesterday: the
  // certificate file holds both, as a server sends its chain.
  // Too weak to trust: a 1024-bit RSA key, a signature made with SHA-1.
  Made small =
      MakeCertificate("small key", here, &authority, -1, 30, false, false, EVP_RSA_gen(1024));
  weakKey = Write(small, dir, "weak-key");
  Free(small);
  Made sha1 = MakeCertificate("sha-1", here, &authority, -1, 30, false, false, nullptr, EVP_sha1());
  sha1Signed = Write(sha1, dir, "sha1-signed");
  Free(sha1);
  // A server certificate under an intermediate CA, and that CA's certificate alone.
  Made middle = MakeCertificate("bench intermediate", "", &authority, -1, 30, true, false);
  Made underMiddle = MakeCertificate("under-intermediate", here, &middle, -1, 30, false, false);
  underIntermediate = Write(underMiddle, dir, "under-intermediate");
  // The leaf is already first in the file; its issuer follows, so a server using this file sends
  // both.
  AppendCertificate(underIntermediate.cert, middle.cert);
  intermediate = Write(middle, dir, "intermediate").cert;
  Free(underMiddle);
  Free(middle);
  // Only the intermediate is out of date. The leaf below it is valid from yesterday for 30 days,
  // so a refusal must come from the issuer's dates.
  Made lapsed = MakeCertificate("lapsed intermediate", "", &authority, -30, -1, true, false);
  Made underLapsed = MakeCertificate("under-lapsed", here, &lapsed, -1, 30, false, false);
  expiredIssuer = Write(underLapsed, dir, "under-lapsed");
  AppendCertificate(expiredIssuer.cert, lapsed.cert);
  Free(underLapsed);
  Free(lapsed);
  // The client's key encrypted (AES-256, PKCS#8), as a bench may keep it.
  FILE* plainKey = std::fopen(client.key.c_str(), "r");
  // The loop above freed the client's key object, so it is read back from its file.
  EVP_PKEY* key = PEM_read_PrivateKey(plainKey, nullptr, nullptr, nullptr);
  std::fclose(plainKey);
  encryptedClientKey = (dir / "client-encrypted.key").string();
  WriteEncryptedKey(key, encryptedClientKey, kKeyPassphrase);
  EVP_PKEY_free(key);
  Made strange = MakeCertificate("a CA nobody trusts", "", nullptr, -1, 30, true, false);
  strangeCa = Write(strange, dir, "strange-ca").cert;
  Made strangeLeaf = MakeCertificate("strange", here, &strange, -1, 30, false, false);
  strangeServer = Write(strangeLeaf, dir, "strange-server");
  Free(strangeLeaf);
  Free(strange);
  Free(authority);
}

// Needs ca.pem, ca.key and self-signed.pem in dir, as TestCertificates writes them.
HostileCertificates::HostileCertificates(const std::filesystem::path& dir, int aiaPort) {
  const std::string here = "DNS:localhost,IP:127.0.0.1";
  Made authority;
  FILE* f = std::fopen((dir / "ca.pem").c_str(), "r");
  authority.cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  f = std::fopen((dir / "ca.key").c_str(), "r");
  authority.key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (authority.cert == nullptr || authority.key == nullptr)
    throw std::runtime_error("the tests' CA is not in " + dir.string());
  // The length is given because the text holds a NUL: 9 bytes of "localhost", 1 NUL and 13 of
  // ".evil.example" make 23. Without it the string would end after 9.
  const std::string nul("localhost\0.evil.example", 23);
  // Makes, writes and frees one leaf valid from yesterday for 30 days, signed by the test CA
  // unless an issuer is given. A key passed in is freed here too.
  const auto make = [&](Pair& pair, const char* file, const std::string& names,
                        const Adjust& adjust = {}, bool client = false, EVP_PKEY* key = nullptr,
                        const EVP_MD* digest = nullptr, const Made* issuer = nullptr) {
    Made m = MakeCertificate(file, names, issuer != nullptr ? issuer : &authority, -1, 30, false,
                             client, key, digest, adjust);
    pair = Write(m, dir, file);
    Free(m);
  };
  // The lengths are written by hand: 0x17 is the name's 23 bytes, and 0x19 is 25, the name plus
  // its two header bytes. Another name would need both changed.
  make(nulInDnsName, "nul-in-dns-name", "", [&](X509* cert, X509*) {
    // SEQUENCE { [2] IA5String "localhost\0.evil.example" }
    SetRawAltName(cert, std::string("\x30\x19\x82\x17", 4) + nul);
  });
  make(nulInCommonName, "nul-in-common-name", "",
       [&](X509* cert, X509*) { SetCommonName(cert, nul); });
  // The 11 bytes are 4 of header, the 6 letters "localh" and the literal's closing NUL. The inner
  // length announces 9 bytes where 7 follow, and the outer 11 where 9 follow, so decoding runs out
  // of data.
  make(undecodableAltName, "undecodable-alt-name", "", [&](X509* cert, X509*) {
    SetCommonName(cert, "localhost");
    SetRawAltName(cert, std::string("\x30\x0b\x82\x09localh", 11));  // cut short
  });
  make(bareWildcard, "bare-wildcard", "DNS:*");
  make(addressAsCommonName, "address-as-common-name", "",
       [&](X509* cert, X509*) { SetCommonName(cert, "127.0.0.1"); });
  make(addressAsDnsName, "address-as-dns-name", "DNS:127.0.0.1");
  // The names would fit the server; only the extended key usage is wrong for one.
  make(clientAuthOnly, "client-auth-only", here, {}, true);
  // A CA constrained to .example, and one that is sent by nobody but names where it is.
  Made constrained = MakeCertificate("constrained CA", "", &authority, -1, 30, true, false, nullptr,
                                     nullptr, [](X509* cert, X509* signer) {
                                       // The constraint is on the CA, so it is the leaf for
                                       // localhost below it that breaks it.
                                       AddExtension(cert, signer, NID_name_constraints,
                                                    "critical,permitted;DNS:.example");
                                     });
  make(outsideConstraints, "outside-constraints", here, {}, false, nullptr, nullptr, &constrained);
  AppendCertificate(outsideConstraints.cert, constrained.cert);
  Free(constrained);
  // This CA's certificate is never written to dir. The leaf below it carries only the URL, so a
  // client cannot complete the chain from the files.
  Made unsent = MakeCertificate("unsent CA", "", &authority, -1, 30, true, false);
  const std::string issuerUrl =
      "caIssuers;URI:http://127.0.0.1:" + std::to_string(aiaPort) + "/unsent-ca.der";
  make(
      missingIssuer, "missing-issuer", here,
      [&](X509* cert, X509* signer) { AddExtension(cert, signer, NID_info_access, issuerUrl); },
      false, nullptr, nullptr, &unsent);
  Free(unsent);
  Made lapsed = MakeCertificate("lapsed root", "", nullptr, -30, -1, true, false);
  lapsedRoot = Write(lapsed, dir, "lapsed-root").cert;
  // The expired root is not appended here: a client gets it from lapsedRoot, as its CA file.
  make(underLapsedRoot, "under-lapsed-root", here, {}, false, nullptr, nullptr, &lapsed);
  Free(lapsed);
  make(rsaClient, "rsa-client", "", {}, true, EVP_RSA_gen(2048));
  Made strange = MakeCertificate("another CA nobody trusts", "", nullptr, -1, 30, true, false);
  make(strangeRsaClient, "strange-rsa-client", "", {}, true, EVP_RSA_gen(2048), nullptr, &strange);
  Free(strange);
  // make has freed the key object, so the encrypted copy is made from the file.
  f = std::fopen(rsaClient.key.c_str(), "r");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  encryptedRsaClientKey = (dir / "rsa-client-encrypted.key").string();
  WriteEncryptedKey(key, encryptedRsaClientKey, TestCertificates::kKeyPassphrase);
  EVP_PKEY_free(key);
  // PBES2's parameters built without deriving anything, around random contents.
  {
    unsigned char salt[16], iv[16], contents[1216];
    RAND_bytes(salt, sizeof salt);
    RAND_bytes(iv, sizeof iv);
    RAND_bytes(contents, sizeof contents);
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    // Both pointers lead into sig, which keeps owning them: they are filled in place and freed
    // with it.
    X509_SIG_getm(sig, &algorithm, &digest);
    // The iteration count is only recorded in the parameters. No key is derived, so making the
    // file is quick, while a reader that tried the passphrase would have to run all the
    // iterations.
    X509_ALGOR* pbes2 =
        PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2147483647, salt, sizeof salt, iv, NID_hmacWithSHA256);
    X509_ALGOR_copy(algorithm, pbes2);
    X509_ALGOR_free(pbes2);
    ASN1_OCTET_STRING_set(digest, contents, sizeof contents);
    hugeIterationKey = (dir / "huge-iteration.key").string();
    const int fd = ::open(hugeIterationKey.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    f = ::fdopen(fd, "w");
    PEM_write_PKCS8(f, sig);
    std::fclose(f);
    X509_SIG_free(sig);
  }
  // The self-signed certificate again, from its subject, issuer and serial, with another key.
  {
    f = std::fopen((dir / "self-signed.pem").c_str(), "r");
    X509* real = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // Has a fresh key of its own; only the identifying fields are taken from the real certificate.
    Made forged = MakeCertificate("forged", here, nullptr, -1, 30, false, false);
    X509_set_subject_name(forged.cert, X509_get_subject_name(real));
    X509_set_issuer_name(forged.cert, X509_get_issuer_name(real));
    X509_set_serialNumber(forged.cert, X509_get_serialNumber(real));
    // The first signature no longer matches after the names and serial changed, so it is signed
    // again with the new key.
    X509_sign(forged.cert, forged.key, EVP_sha256());
    forgedSelfSigned = Write(forged, dir, "forged-self-signed");
    Free(forged);
    X509_free(real);
  }
  {
    // The key type itself is RSA-PSS, not plain RSA used with PSS padding, so the certificate's
    // public key is marked that way. make takes the key over.
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr);
    EVP_PKEY* pss = nullptr;
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_CTX_set_rsa_keygen_bits(kc, 1024);
    EVP_PKEY_keygen(kc, &pss);
    EVP_PKEY_CTX_free(kc);
    make(weakRsaPss, "weak-rsa-pss", here, {}, false, pss);
  }
  Free(authority);
}

// A file that is missing or holds no certificate leaves size at 0, so the text to normalize is
// just "sha256:".
std::string FingerprintOf(const std::string& certFile) {
  FILE* f = std::fopen(certFile.c_str(), "r");
  X509* cert = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (cert != nullptr) X509_digest(cert, EVP_sha256(), digest, &size);
  X509_free(cert);
  std::string hex = "sha256:";
  // Two hex digits and the closing NUL: a byte of 10 becomes "0A".
  char pair[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", digest[i]);
    hex += pair;
  }
  return serial::NormalFingerprint(hex).value_or(hex);  // the colons where the product puts them
}

// The socket listens before the thread starts, so Port() is valid on return and an early client
// waits in the queue.
TlsFront::TlsFront(Mode mode, const TestCertificates::Pair& identity, int backendPort,
                   std::string clientCa)
    : mode_(mode), identity_(identity), backendPort_(backendPort), clientCa_(std::move(clientCa)) {
  listenFd_ = Listen(port_);
  if (::pipe2(stopFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, because Serve uses the socket and the pipe at once.
  thread_ = std::thread([this] { Serve(); });
}

// Serve is joined first since it alone adds to relays_; after that the list is fixed and can be
// walked. The descriptors are closed last, as the threads poll them until they end.
TlsFront::~TlsFront() {
  const char stop = 1;
  (void)!::write(stopFd_[1], &stop, 1);
  thread_.join();
  for (std::thread& t : relays_) t.join();
  ::close(listenFd_);
  ::close(stopFd_[0]);
  ::close(stopFd_[1]);
}

// Accepts until the stop byte arrives, with one thread per client. Finished threads stay in
// relays_ until the destructor joins them.
void TlsFront::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) relays_.emplace_back([this, client] { Relay(client); });
  }
}

// Runs one connection on its own thread and closes the client at every exit. Chatter, Stall and
// CloseInHandshake finish on the raw socket; the other modes handshake first, then copy bytes to
// and from the backend.
void TlsFront::Relay(int client) {
  // OpenSSL writes with write(), which raises SIGPIPE at a client gone; this thread takes EPIPE
  // instead, and the test process (which checks that our own code never raises it) lives on.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const timeval slice{0, 100'000};  // a blocked read looks at the stop this often
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  // Looks without waiting and leaves the byte in the pipe, so the other threads see it as well.
  const auto stopped = [&] {
    pollfd p{stopFd_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  uint8_t buffer[4096];
  if (mode_ == Mode::Chatter) {
    // A handshake record holding HelloRequest messages, which a client in its handshake skips.
    std::vector<uint8_t> records;
    // Each record is 5 bytes of header and a 4-byte empty message, so 2048 of them give 18432
    // bytes to send over and over.
    for (int i = 0; i < 2048; ++i)
      records.insert(records.end(), {0x16, 0x03, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00});
    const timeval sendSlice{0, 100'000};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendSlice, sizeof sendSlice);
    ssize_t n = 0;
    // A timed-out read returns -1 and is tried again. Zero means the client closed, and then the
    // sending loop below is not entered.
    while (!stopped() && (n = ::recv(client, buffer, sizeof buffer, 0)) < 0) {
    }
    // Whole records only: a send the time slice cut short goes on where it stopped.
    for (size_t at = 0; n > 0 && !stopped();) {
      const ssize_t sent = ::send(client, records.data() + at, records.size() - at, MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      // Wraps at the end of the block: after 10000 bytes and then 8432, at is 18432 % 18432 = 0
      // and the next record starts whole.
      if (sent > 0) at = (at + static_cast<size_t>(sent)) % records.size();
    }
    ::close(client);
    return;
  }
  if (mode_ == Mode::Stall || mode_ == Mode::CloseInHandshake) {
    while (!stopped()) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // Stall discards what arrives and ends when the client closes; CloseInHandshake ends at the
      // first bytes. A timeout (-1) keeps both waiting.
      if (n == 0 || (n > 0 && mode_ == Mode::CloseInHandshake)) break;
    }
    ::close(client);
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_security_level(ctx, 0);  // the server serves any certificate; the client judges
  SSL_CTX_use_certificate_chain_file(ctx, identity_.cert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, identity_.key.c_str(), SSL_FILETYPE_PEM);
  if (mode_ == Mode::NoSharedCipher) {
    SSL_CTX_set_cipher_list(ctx, "eNULL:@SECLEVEL=0");
    // The cipher list does not govern TLS 1.3 suites, so without this limit a client could still
    // agree on one of those.
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  }
  if (mode_ == Mode::Tls11Only) {
    SSL_CTX_set_security_level(ctx, 0);
    // OpenSSL 3 permits TLS 1.0 and 1.1 only at security level 0.
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
  }
  if (mode_ == Mode::RequireClient || mode_ == Mode::RequireQuietly) {
    // The file is used twice: here to judge the client's certificate, below to name the accepted
    // CAs in the request sent to the client.
    SSL_CTX_load_verify_locations(ctx, clientCa_.c_str(), nullptr);
    SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(clientCa_.c_str()));
    // Without the second flag a client that sends no certificate still completes its handshake;
    // RequireQuietly then drops it below. A certificate that fails verification ends the handshake
    // in both modes.
    SSL_CTX_set_verify(
        ctx, SSL_VERIFY_PEER | (mode_ == Mode::RequireClient ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
        nullptr);
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, client);
  BIO* chopped = nullptr;
  if (mode_ == Mode::Chopped) {
    chopped = BIO_new(BIO_s_mem());
    // Only writing moves to the memory BIO; reads still come from the socket. The session now owns
    // the BIO and SSL_free releases it.
    SSL_set0_wbio(ssl, chopped);  // records go out below, a few bytes at a time
  }
  // Sends what the session wrote into the memory BIO, seven bytes a send.
  const auto sendChopped = [&] {
    uint8_t piece[7];
    // In the other modes chopped is null, so this returns true at once and callers need not check
    // the mode.
    for (int n = 0; chopped != nullptr && (n = BIO_read(chopped, piece, sizeof piece)) > 0;) {
      if (!SendAll(client, piece, static_cast<size_t>(n))) return false;
    }
    return true;
  };
  bool accepted = false;
  while (!stopped()) {
    const int r = SSL_accept(ssl);
    // The server's messages sit in the memory BIO until sent, and the client answers only once it
    // has them. This also comes before the exits, so that the last messages or an alert go out.
    sendChopped();
    if (r == 1) {
      accepted = true;
      break;
    }
    // The 100 ms read timeout shows up as WANT_READ and leads to another try; any other result
    // ends the handshake.
    if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) break;
  }
  // SSL_get_error also looks at the thread's error queue, so entries left by earlier calls could
  // distort later results.
  ERR_clear_error();
  if (accepted && mode_ == Mode::RequireQuietly) {
    X509* peer = SSL_get1_peer_certificate(ssl);
    accepted = peer != nullptr;
    X509_free(peer);
  }
  if (accepted && mode_ == Mode::Flood) {
    const timeval slice{0, 100'000};  // a blocked send looks at the stop this often
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    std::vector<uint8_t> chunk(16384, 'x');
    while (!stopped()) {
      // After WANT_WRITE, OpenSSL expects the same buffer and length again, which the unchanged
      // chunk provides.
      const int n = SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size()));
      if (n <= 0 && SSL_get_error(ssl, n) != SSL_ERROR_WANT_WRITE) break;
    }
    // Skips the backend part and goes straight to the cleanup.
    accepted = false;
  }
  const int backend = accepted ? ConnectLoopback(backendPort_) : -1;
  // Counted once the backend is connected too, so Flood connections do not add to it.
  if (backend >= 0) ++handshakes_;
  while (backend >= 0 && !stopped()) {
    pollfd fds[3] = {{client, POLLIN, 0}, {backend, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
    // Bytes already decrypted inside the session do not make the socket readable, so polling then
    // could sleep on them. When poll is skipped, revents stay 0 and the loop condition looks for
    // the stop.
    if (SSL_pending(ssl) == 0 && ::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) break;
    if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) {
        const int e = SSL_get_error(ssl, n);
        // The socket had data but no complete application data yet, such as part of a record.
        if (e == SSL_ERROR_WANT_READ) continue;
        // Only a client that sent close_notify counts; one that just closes its socket does not.
        if (e == SSL_ERROR_ZERO_RETURN) ++closeNotifies_;
        break;
      }
      if (!SendAll(backend, buffer, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      // Chopped: records of five bytes, so one holds the end of an answer and the start of the
      // next.
      const size_t record = mode_ == Mode::Chopped ? 5 : static_cast<size_t>(n);
      bool ok = true;
      // An answer of 12 bytes goes out as records of 5, 5 and 2 when chopped, otherwise as one.
      for (size_t at = 0; at < static_cast<size_t>(n) && ok; at += record) {
        ok = SSL_write(ssl, buffer + at,
                       static_cast<int>(std::min(record, static_cast<size_t>(n) - at))) > 0;
        ok = ok && sendChopped();
      }
      if (!ok) break;
    }
  }
  ERR_clear_error();
  if (backend >= 0) ::close(backend);
  // Frees the session but not the socket, which SSL_set_fd leaves to the caller.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  ::close(client);
}

// One thread accepts and serves, so a second client waits in the listen queue until the first is
// done.
RadioOnLoopback::RadioOnLoopback() {
  listenFd_ = Listen(port_);
  if (::pipe2(stopFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      sim::ServerOptions options;
      options.log = false;
      // Built anew for each connection from the default state, so nothing one client sets is seen
      // by the next.
      sim::Server radio(sim::RadioState::Default(), sim::DescriptorStream(client), {}, options);
      // The radio serves until its client goes or the stop comes.
      std::thread stopper([&] {
        // Asks for the hang-up only, not for POLLIN: the client's data is for the radio to read
        // and must not wake this thread.
        pollfd p[2] = {{stopFd_[0], POLLIN, 0}, {client, POLLRDHUP, 0}};
        while (::poll(p, 2, -1) < 0) {
        }
        radio.Stop();
      });
      radio.Serve();
      radio.Stop();
      // The stopper polls client and uses radio, so it must end before the socket is closed and
      // the radio destroyed.
      stopper.join();
      ::close(client);
    }
  });
}

// The same byte ends a connection in progress through the stopper and then the accept loop, so the
// join returns even while a client is connected.
RadioOnLoopback::~RadioOnLoopback() {
  const char stop = 1;
  (void)!::write(stopFd_[1], &stop, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(stopFd_[0]);
  ::close(stopFd_[1]);
}
