// The shared verifier's name checks against OpenSSL's own verdicts for the same certificates
// (made here), where the two policies agree, and the cases where ours is stricter on purpose;
// addresses read and written; certificate text made safe to show.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certificate.hpp"
#include "verifier.hpp"

namespace {

using serial::tls::CertificateNames;

// Builds certificates in memory with OpenSSL and holds the shared verifier to tables of expected
// answers, in several tests beside OpenSSL's own verdict on the same certificate. For the name
// checks, a plain list of names becomes an X509, its raw extension value and subject are cut out
// as a session would hand them over, and the verifier parses and judges those. The key and
// constraint tests go further and sign what they build, then pass the whole DER to the verifier.
// The remaining tests feed text or bytes straight in, without a certificate.
struct Certificate {
  std::vector<std::string> dns;
  std::vector<std::string> ips;  // as text
  std::optional<std::string> common;
};

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// An unsigned certificate with exactly these names: enough for the name checks.
X509Ptr Make(const Certificate& c) {
  X509Ptr x(X509_new());
  // The stored number is one less than the version: 2 means v3, the version that may carry
  // extensions such as subjectAltName.
  X509_set_version(x.get(), 2);
  // An unset common name leaves the subject empty. The length is passed explicitly, so a NUL
  // inside the name is kept.
  if (c.common)
    X509_NAME_add_entry_by_NID(X509_get_subject_name(x.get()), NID_commonName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(c.common->data()),
                               static_cast<int>(c.common->size()), -1, 0);
  // Returning here leaves the extension out altogether, which is not the same as an empty one: the
  // common name counts only when the extension is absent.
  if (c.dns.empty() && c.ips.empty()) return x;
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  for (const std::string& d : c.dns) {
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    // Copies by length, not up to a NUL, so kNulName arrives whole in the certificate.
    ASN1_STRING_set(s, d.data(), static_cast<int>(d.size()));
    GENERAL_NAME* g = GENERAL_NAME_new();
    // The set0 call hands the string to g, and the push hands g to the list, so freeing the list
    // at the end releases them too.
    GENERAL_NAME_set0_value(g, GEN_DNS, s);
    sk_GENERAL_NAME_push(names, g);
  }
  for (const std::string& ip : c.ips) {
    // The result is used unchecked below, so a row's ips must be text that AddressBytes can read.
    // An IP entry holds the raw address, 4 or 16 bytes, not its text.
    const auto bytes = serial::tls::AddressBytes(ip);
    ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(o, bytes->data(), static_cast<int>(bytes->size()));
    GENERAL_NAME* g = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(g, GEN_IPADD, o);
    sk_GENERAL_NAME_push(names, g);
  }
  // Encodes the list into a new extension and leaves the list with the caller, hence the free that
  // follows.
  X509_add1_ext_i2d(x.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  return x;
}

// What the sessions hand the verifier: the extension's value and the subject's DER.
CertificateNames NamesOf(X509* x) {
  // Stays unset when the extension is absent, and holds an empty span when it is present without a
  // value. The verifier treats the two differently, so they must not be merged.
  std::optional<std::span<const uint8_t>> alt;
  std::span<const uint8_t> subject;
  // The search starts after index -1, that is at the first extension, and gives a negative result
  // when there is none.
  if (const int at = X509_get_ext_by_NID(x, NID_subject_alt_name, -1); at >= 0) {
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(X509_get_ext(x, at));
    // Both spans are views into memory that x owns: nothing is freed here, and x must outlive the
    // call below.
    alt = {ASN1_STRING_get0_data(v), static_cast<size_t>(ASN1_STRING_length(v))};
  }
  const unsigned char* der = nullptr;
  size_t length = 0;
  if (X509_NAME_get0_der(X509_get_subject_name(x), &der, &length) == 1) subject = {der, length};
  // The qualified name reaches the verifier's parser; unqualified, it could be taken for this
  // helper.
  return serial::tls::NamesOf(alt, subject);
}

bool OpenSslSays(X509* x, const std::string& host) {
  if (serial::tls::AddressBytes(host)) return X509_check_ip_asc(x, host.c_str(), 0) == 1;
  return X509_check_host(x, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                         nullptr) == 1;
}

// The length is needed because a string built from the bare literal would end at the NUL. It
// counts 11 bytes before the NUL, the NUL itself and 13 after it.
const std::string kNulName("tlsrev.test\0.evil.example", 25);

TEST(Verifier, HostNamesAsOpenSslJudgesThem) {
  const struct {
    Certificate cert;
    std::string host;
    bool fits;
    // The one row set to false has an IP entry and the common name radio.example. OpenSSL falls
    // back to the common name because there is no DNS entry; the verifier does not, because a
    // subjectAltName is present.
    bool openSslAgrees = true;  // false where ours is stricter on purpose
  } cases[] = {
      {{{"radio.example"}, {}, {}}, "radio.example", true},
      {{{"RADIO.Example"}, {}, {}}, "radio.EXAMPLE", true},
      {{{"radio.example"}, {}, {}}, "other.example", false},
      {{{"*.example.com"}, {}, {}}, "a.example.com", true},
      {{{"*.example.com"}, {}, {}}, "b.a.example.com", false},
      {{{"*.example.com"}, {}, {}}, "example.com", false},
      // A wildcard right under a top-level label, inside a label, not leftmost: nothing.
      {{{"*.com"}, {}, {}}, "example.com", false},
      {{{"*.test"}, {}, {}}, "b.test", false},
      {{{"w*.example.com"}, {}, {}}, "www.example.com", false},
      {{{"a.*.example.com"}, {}, {}}, "a.b.example.com", false},
      // A NUL inside a name is no end of it.
      {{{kNulName}, {}, {}}, "tlsrev.test", false},
      {{{}, {}, kNulName}, "tlsrev.test", false},
      // The common name only without any subjectAltName.
      {{{}, {}, "radio.example"}, "radio.example", true},
      {{{"other.example"}, {}, "radio.example"}, "radio.example", false},
      {{{}, {"127.0.0.1"}, "radio.example"}, "radio.example", false, false},
      // Addresses only against IP entries.
      {{{}, {"127.0.0.1"}, {}}, "127.0.0.1", true},
      {{{}, {"127.0.0.1"}, {}}, "127.0.0.2", false},
      {{{"127.0.0.1"}, {}, {}}, "127.0.0.1", false},
      {{{}, {}, "127.0.0.1"}, "127.0.0.1", false},
      {{{"*.0.0.1"}, {}, {}}, "127.0.0.1", false},
      {{{}, {"::1"}, {}}, "::1", true},
      {{{}, {"::1"}, {}}, "0:0:0:0:0:0:0:1", true},
      {{{}, {"2001:db8::5"}, {}}, "2001:DB8:0::5", true},
  };
  for (const auto& c : cases) {
    const X509Ptr x = Make(c.cert);
    const std::string what = c.host + " against " +
                             (c.cert.dns.empty() ? std::string() : "dns " + c.cert.dns[0]) +
                             (c.cert.ips.empty() ? std::string() : " ip " + c.cert.ips[0]) +
                             (c.cert.common ? " cn " + *c.cert.common : std::string());
    const CertificateNames names = NamesOf(x.get());
    // Holds for the names with a NUL too: they decode, and are refused because they do not match,
    // not as unreadable.
    EXPECT_FALSE(names.malformed) << what;
    // The verifier's answer is held to the table in every row, so a row where OpenSSL is not asked
    // is still checked.
    EXPECT_EQ(serial::tls::NameMatches(names, c.host), c.fits) << what;
    if (c.openSslAgrees) {
      EXPECT_EQ(OpenSslSays(x.get(), c.host), c.fits) << what;
    }
  }
}

// What a refusal says is true of the certificate, and shows its names safely.
TEST(Verifier, RefusalsSayWhatTheCertificateNames) {
  const struct {
    Certificate cert;
    std::string host, says;
  } cases[] = {
      {{{"127.0.0.1"}, {}, {}},
       "127.0.0.1",
       "names 127.0.0.1 as a DNS name; an address must be an IP entry"},
      {{{}, {}, "127.0.0.1"},
       "127.0.0.1",
       "names 127.0.0.1 only as its common name; an address must be an IP entry"},
      {{{"radio.example"}, {"10.1.2.3", "fe80::1"}, {}},
       "rack-3",
       "is for radio.example, 10.1.2.3, fe80::1, not rack-3"},
      {{{kNulName}, {}, {}},
       "tlsrev.test",
       "is for tlsrev.test\\x00.evil.example, not tlsrev.test"},
      {{{"\x1b[32mOK\x1b[0m"}, {}, {}}, "a.example", "is for \\x1B[32mOK\\x1B[0m, not a.example"},
      {{{}, {}, {}}, "a.example", "is for no name, not a.example"},
  };
  for (const auto& c : cases) {
    const X509Ptr x = Make(c.cert);
    // The text is built separately from the verdict: this calls NameMismatchReason directly, and
    // the rows give just the part of the sentence that must appear.
    const std::string reason = serial::tls::NameMismatchReason(NamesOf(x.get()), c.host).English();
    EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
  }
  // Names that do not decode refuse the certificate; they are never read some other way.
  const uint8_t broken[] = {0x30, 0x05, 0x82, 0x09, 'r', 'a', 'd'};
  // The subject is left empty, so nothing but the alternative names can influence the result.
  const CertificateNames names = serial::tls::NamesOf(std::span<const uint8_t>(broken), {});
  EXPECT_TRUE(names.malformed);
  // The letters r, a, d stand readable in the bytes, so a parser that salvaged what it could would
  // match here.
  EXPECT_FALSE(serial::tls::NameMatches(names, "rad"));
  EXPECT_NE(serial::tls::NameMismatchReason(names, "rad").English().find("cannot be read"),
            std::string::npos);
}

// Keys and signatures: one table of least sizes, failing closed, and hashes refused below the
// trust anchor only.
TEST(Verifier, KeysAndSignaturesTooWeakToTrust) {
  using serial::tls::KeyAndSignature;
  const std::string sha256Rsa = "1.2.840.113549.1.1.11", sha1Rsa = "1.2.840.113549.1.1.5",
                    pss = "1.2.840.113549.1.1.10", sha1 = "1.3.14.3.2.26",
                    sha256 = "2.16.840.1.101.3.4.2.1";
  const struct {
    // In order: the key's algorithm, its bits, the signature's OID, and the hash OID from
    // RSASSA-PSS parameters. The last is empty for other signatures, and "?" is the value reported
    // as parameters that do not decode.
    KeyAndSignature c;
    // An anchor is excused for its signature's hash but not for its key: the 1024-bit RSA key is
    // refused either way, while SHA-1 on a 2048-bit key passes for an anchor.
    bool anchor;
    const char* says;  // "" when strong enough
  } cases[] = {
      {{"RSA", 2048, sha256Rsa, ""}, false, ""},
      {{"RSA", 1024, sha256Rsa, ""}, false, "has a 1024-bit RSA key (at least 2048 bits"},
      {{"RSA", 2047, sha256Rsa, ""}, false, "has a 2047-bit RSA key"},
      {{"RSA", 1024, sha256Rsa, ""}, true, "has a 1024-bit RSA key"},
      {{"RSA-PSS", 1024, pss, sha256}, false, "has a 1024-bit RSA-PSS key"},
      {{"RSA-PSS", 2048, pss, sha256}, false, ""},
      {{"RSA-PSS", 2048, pss, sha1}, false, "is signed with SHA-1"},
      {{"RSA", 2048, pss, "?"}, false, "RSASSA-PSS parameters that do not decode"},
      {{"DSA", 1024, "2.16.840.1.101.3.4.3.2", ""}, false, "has a 1024-bit DSA key"},
      {{"EC", 256, "1.2.840.10045.4.3.2", ""}, false, ""},
      {{"EC", 224, "1.2.840.10045.4.3.2", ""}, false, "has a 224-bit EC key (at least 256 bits"},
      {{"EC", 0, "1.2.840.10045.4.3.2", ""}, false, "EC key whose size cannot be read"},
      {{"1.2.643.2.2.19", 256, "1.2.643.2.2.3", ""}, false, "a key of a kind not accepted"},
      {{"Ed25519", 256, "1.3.101.112", ""}, false, ""},
      {{"RSA", 2048, sha1Rsa, ""}, false, "is signed with SHA-1"},
      {{"RSA", 2048, sha1Rsa, ""}, true, ""},  // an anchor's own signature vouches for nothing
      {{"RSA", 2048, "1.2.840.113549.1.1.4", ""}, false, "is signed with MD5"},
      {{"RSA", 2048, "1.2.840.113549.1.1.3", ""}, false, "is signed with MD4"},
      {{"RSA", 2048, "1.3.14.3.2.3", ""}, false, "is signed with MD5"},
      {{"DSA", 2048, "1.3.14.3.2.27", ""}, false, "is signed with SHA-1"},
      {{"EC", 256, "1.2.840.10045.4.1", ""}, false, "is signed with SHA-1"},
  };
  for (const auto& c : cases) {
    const std::string w = serial::tls::WeaknessOf(c.c, c.anchor).English();
    // Needs its own branch, since searching for an empty string succeeds in any text and would let
    // an unexpected refusal pass.
    if (*c.says == '\0') {
      EXPECT_EQ(w, "") << c.c.keyAlgorithm << c.c.keyBits;
    } else {
      // The rows sit on both sides of the limits: RSA passes at 2048 bits and fails at 2047, EC
      // passes at 256 and fails at 224. A size of 0 has its own wording, as unreadable and not
      // merely small.
      EXPECT_NE(w.find(c.says), std::string::npos) << w;
    }
  }
}

// A certificate's key measured from its DER as OpenSSL measures it (RSA bits from the modulus'
// highest bit, RSA-PSS as RSA), and RSASSA-PSS's hash read from its parameters as OpenSSL reads
// it: the same numbers on both builds, whatever the system's own decoder says.
TEST(Verifier, KeysAndHashesAreMeasuredAsOpenSslMeasuresThem) {
  struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  // DSA takes two steps: domain parameters of the wanted size are generated first, then a key from
  // them. The parameters are freed here, and the key goes to the caller, who must free it.
  const auto dsa = [](int bits) {
    EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY *params = nullptr, *key = nullptr;
    EVP_PKEY_paramgen_init(pc);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, bits);
    EVP_PKEY_paramgen(pc, &params);
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &key);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_CTX_free(pc);
    EVP_PKEY_free(params);
    return key;
  };
  // Makes a key whose own algorithm is RSA-PSS. That differs from the row with a plain RSA key and
  // PSS padding, where the signature is RSASSA-PSS but the key must still be reported as RSA.
  const auto rsaPss = [](int bits) {
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_CTX_set_rsa_keygen_bits(kc, bits);
    EVP_PKEY_keygen(kc, &key);
    EVP_PKEY_CTX_free(kc);
    return key;
  };
  const struct {
    const char* what;
    // Called once per row inside the loop, so a key exists just while its row runs. The pointer it
    // returns is owned by whoever calls it.
    std::function<EVP_PKEY*()> make;
    // Ed25519 fixes its hash as part of the algorithm, and OpenSSL refuses to sign with it if a
    // digest is named.
    const EVP_MD* digest;  // nullptr: the key's own (Ed25519)
    bool pssSha1;          // signed with RSASSA-PSS over SHA-1
    const char* algorithm;
  } cases[] = {
      {"RSA 2048", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}); },
       EVP_sha256(), false, "RSA"},
      {"RSA 2047", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2047}); },
       EVP_sha256(), false, "RSA"},
      {"RSA-PSS 1024", [&] { return rsaPss(1024); }, EVP_sha256(), false, "RSA-PSS"},
      {"RSA, PSS over SHA-1",
       [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}); }, EVP_sha1(), true,
       "RSA"},
      {"DSA 1024", [&] { return dsa(1024); }, EVP_sha256(), false, "DSA"},
      {"P-256", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }, EVP_sha256(),
       false, "EC"},
      {"P-521", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"); }, EVP_sha512(),
       false, "EC"},
      {"P-224", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-224"); }, EVP_sha256(),
       false, "EC"},
      {"Ed25519", [] { return EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }, nullptr, false,
       "Ed25519"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(c.make());
    ASSERT_TRUE(key) << c.what;
    X509Ptr x = Make({{"radio.example"}, {}, std::nullopt});
    // The key, serial number, dates and issuer are all covered by the signature, so they have to
    // be in place before the signing below.
    X509_set_pubkey(x.get(), key.get());
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    // The issuer repeats the subject and the certificate's own key signs it, so it is self-signed
    // and needs no second certificate.
    X509_set_issuer_name(x.get(), X509_get_subject_name(x.get()));
    if (c.pssSha1) {
      EVP_MD_CTX* md = EVP_MD_CTX_new();
      EVP_PKEY_CTX* pc = nullptr;
      // Fills pc with a context that belongs to md; that is why md alone is freed. The padding can
      // be chosen only between this call and the signing.
      EVP_DigestSignInit(md, &pc, c.digest, nullptr, key.get());
      EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
      ASSERT_GT(X509_sign_ctx(x.get(), md), 0) << c.what;
      EVP_MD_CTX_free(md);
    } else {
      ASSERT_GT(X509_sign(x.get(), key.get(), c.digest), 0) << c.what;
    }
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself. The bytes are copied to a vector so that
    // the buffer can be released at once.
    const int size = i2d_X509(x.get(), &der);
    const std::vector<uint8_t> bytes(der, der + size);
    OPENSSL_free(der);
    // Starts again from the encoded bytes, so the verifier's own decoding is measured and not
    // values taken from the X509 object.
    const auto parts = serial::tls::ReadCertificate(bytes);
    ASSERT_TRUE(parts) << c.what;
    const serial::tls::KeyAndSignature k = serial::tls::KeyAndSignatureOf(*parts);
    EXPECT_EQ(k.keyAlgorithm, c.algorithm) << c.what;
    // Compares with the key object's size, not with the number in the row's label; the 2047-bit
    // key shows that the size is not rounded up to whole bytes.
    EXPECT_EQ(k.keyBits, EVP_PKEY_get_bits(key.get())) << c.what;
    int digest = 0;
    ASSERT_EQ(X509_get_signature_info(x.get(), &digest, nullptr, nullptr, nullptr), 1) << c.what;
    char oid[80] = "";
    // The final 1 asks for the dotted number even when OpenSSL knows a name, because pssHashOid is
    // in dotted form.
    OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(digest), 1);
    const bool pss = X509_get_signature_nid(x.get()) == NID_rsassaPss;
    // Checked in both directions: a PSS signature must yield a hash OID, and other signatures must
    // leave it empty.
    EXPECT_EQ(pss, !k.pssHashOid.empty()) << c.what;
    if (pss) {
      EXPECT_EQ(k.pssHashOid, oid) << c.what;
    }
    // A SHA-1 signature is refused as OpenSSL's own security level refuses it.
    const std::string w = serial::tls::WeaknessOf(k, false).English();
    // Also an equality in both directions: the P-224 key may be refused for its size, but that
    // refusal must not speak of SHA-1.
    EXPECT_EQ(w.find("SHA-1") != std::string::npos, digest == NID_sha1) << c.what << ": " << w;
  }
}

// Name constraints, DNS and IP, permitted and excluded, judged by the shared verifier as OpenSSL
// judges the same chain (a CA made here with the constraints, a leaf it signed); a leaf without a
// subjectAltName has its common name judged as a DNS name.
TEST(Verifier, NameConstraintsAsOpenSslJudgesThem) {
  struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
  const auto der = [](X509* x) {
    unsigned char* bytes = nullptr;
    const int size = i2d_X509(x, &bytes);
    std::vector<uint8_t> out(bytes, bytes + size);
    OPENSSL_free(bytes);
    return out;
  };
  // Builds an extension from OpenSSL's configuration text, such as "critical,CA:TRUE".
  // X509_add_ext stores a copy, at the end of the list for -1, so the original is freed here.
  const auto extend = [](X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  };
  const auto make = [](const char* cn, EVP_PKEY* key) {
    X509Ptr x(X509_new());
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 3);
    // Starts a minute in the past, so that the certificate is already valid when OpenSSL checks
    // the chain moments later.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_set_pubkey(x.get(), key);
    // A null name leaves the subject empty, and then the alternative names are all there is to
    // judge.
    if (cn != nullptr)
      X509_NAME_add_entry_by_NID(X509_get_subject_name(x.get()), NID_commonName, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return x;
  };
  // Both keys are made once and serve all rows; the constraints and the leaf's names are what
  // varies.
  const Pkey caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const Pkey leafKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const struct {
    // A plain DNS constraint covers the name and what lies below it, at a label boundary:
    // radio.example admits a.radio.example but not evilradio.example. With a leading dot it admits
    // just the names below.
    const char* constraints;
    const char* altNames;  // nullptr: none
    const char* cn;
    // One name outside the permitted ones fails the leaf, even beside a name that fits. A
    // constraint binds names of its own kind: a permitted IP range says nothing about a leaf that
    // has just a DNS name.
    bool fits;
  } cases[] = {
      {"permitted;DNS:radio.example", "DNS:radio.example", nullptr, true},
      {"permitted;DNS:radio.example", "DNS:a.radio.example", nullptr, true},
      {"permitted;DNS:radio.example", "DNS:tlsrev.test", nullptr, false},
      {"permitted;DNS:radio.example", "DNS:evilradio.example", nullptr, false},
      {"permitted;DNS:.radio.example", "DNS:radio.example", nullptr, false},
      {"permitted;DNS:.radio.example", "DNS:a.Radio.Example", nullptr, true},
      {"permitted;DNS:radio.example", "DNS:radio.example,DNS:tlsrev.test", nullptr, false},
      {"excluded;DNS:tlsrev.test", "DNS:a.tlsrev.test", nullptr, false},
      {"excluded;DNS:tlsrev.test", "DNS:radio.example", nullptr, true},
      {"permitted;IP:10.0.0.0/255.0.0.0", "IP:10.1.2.3", nullptr, true},
      {"permitted;IP:10.0.0.0/255.0.0.0", "IP:127.0.0.1", nullptr, false},
      {"excluded;IP:127.0.0.0/255.0.0.0", "IP:127.0.0.1", nullptr, false},
      {"permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "IP:::1", nullptr, true},
      {"permitted;IP:10.0.0.0/255.0.0.0", "DNS:radio.example", nullptr, true},
      {"permitted;DNS:radio.example", "IP:127.0.0.1", nullptr, true},
      // The common name stands for a DNS name when there is no subjectAltName.
      {"permitted;DNS:radio.example", nullptr, "tlsrev.test", false},
      {"permitted;DNS:radio.example", nullptr, "a.radio.example", true},
      {"excluded;DNS:tlsrev.test", nullptr, "tlsrev.test", false},
  };
  for (const auto& c : cases) {
    X509Ptr ca = make("Constrained CA", caKey.get());
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // OpenSSL accepts the certificate as an issuer because of this and the keyCertSign usage.
    // Without them a chain would fail for a reason other than its names.
    extend(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    extend(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign");
    extend(ca.get(), ca.get(), NID_name_constraints, c.constraints);
    ASSERT_GT(X509_sign(ca.get(), caKey.get(), EVP_sha256()), 0);
    X509Ptr leaf = make(c.cn, leafKey.get());
    // Must equal the CA's subject, by which OpenSSL finds the issuer in the store.
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
    // Null means no extension at all, the case in which the common name is judged as a DNS name.
    if (c.altNames != nullptr) extend(leaf.get(), ca.get(), NID_subject_alt_name, c.altNames);
    ASSERT_GT(X509_sign(leaf.get(), caKey.get(), EVP_sha256()), 0);
    const std::string what = std::string(c.constraints) + " against " +
                             (c.altNames ? c.altNames : "") + (c.cn ? c.cn : "");
    // OpenSSL's verdict on the chain.
    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so ca remains valid for the verifier's turn after the
    // store is freed.
    X509_STORE_add_cert(store, ca.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No intermediates are given, so the chain is the leaf and this CA. No host name is set
    // either, which leaves the constraints to decide.
    X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr);
    const bool openSsl = X509_verify_cert(ctx) == 1;
    // Read before the context is freed, since the failure message below needs it.
    const int error = X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    EXPECT_EQ(openSsl, c.fits) << what << ": " << X509_verify_cert_error_string(error);
    const std::string ours =
        serial::tls::NameConstraintViolation({der(leaf.get()), der(ca.get())}).English();
    EXPECT_EQ(ours.empty(), c.fits) << what << ": " << ours;
    if (!c.fits) {
      EXPECT_NE(ours.find("name constraints"), std::string::npos) << ours;
    }
  }
}

// A subjectAltName that is present is never "none": empty, it names nothing, and the common name
// is not read in its place.
TEST(Verifier, AnEmptySubjectAltNameIsNoneOfTheCommonNames) {
  const X509Ptr x = Make({{}, {}, "radio.example"});
  // An extension without a value, and one holding an empty list.
  ASN1_OCTET_STRING* nothing = ASN1_OCTET_STRING_new();
  // Copies the empty value, so both objects are freed separately below.
  X509_EXTENSION* e = X509_EXTENSION_create_by_NID(nullptr, NID_subject_alt_name, 0, nothing);
  X509_add_ext(x.get(), e, -1);
  X509_EXTENSION_free(e);
  ASN1_OCTET_STRING_free(nothing);
  const CertificateNames names = NamesOf(x.get());
  // The extension is found although its value has no bytes: the helper passes an empty span and
  // not an unset optional.
  EXPECT_TRUE(names.hasAltNames);
  EXPECT_FALSE(serial::tls::NameMatches(names, "radio.example"));
  const uint8_t emptyList[] = {0x30, 0x00};
  const uint8_t subject[] = {0x30, 0x18, 0x31, 0x16, 0x30, 0x14, 0x06, 0x03, 0x55,
                             0x04, 0x03, 0x0C, 0x0D, 'r',  'a',  'd',  'i',  'o',
                             '.',  'e',  'x',  'a',  'm',  'p',  'l',  'e'};
  const CertificateNames listed =
      serial::tls::NamesOf(std::span<const uint8_t>(emptyList), subject);
  EXPECT_FALSE(listed.malformed);
  // The common name was read correctly, so the refusal on the next line comes from the rule and
  // not from a subject that failed to parse.
  EXPECT_EQ(listed.common, "radio.example");
  EXPECT_FALSE(serial::tls::NameMatches(listed, "radio.example"));
}

TEST(Verifier, AddressesReadAndWritten) {
  const struct {
    const char* text;
    const char* back;  // nullptr: no address
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"fe80::1%eth0", "fe80::1"},
      {"2001:DB8:0:0:0:0:2:1", "2001:db8::2:1"},
      {"::ffff:10.0.0.1", "::ffff:a00:1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"127.0.0.01", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3", nullptr},
      {"radio.example", nullptr},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"12345::", nullptr},
      {":1", nullptr},
      {"1:", nullptr},
  };
  for (const auto& c : cases) {
    const auto bytes = serial::tls::AddressBytes(c.text);
    // Unreadable text must give no value, not a partial address: a leading zero, a number above
    // 255, nine groups or a second "::" is enough.
    ASSERT_EQ(bytes.has_value(), c.back != nullptr) << c.text;
    if (bytes) {
      EXPECT_EQ(serial::tls::AddressText(*bytes), c.back) << c.text;
    }
  }
}

TEST(Verifier, CertificateTextIsShownSafely) {
  using serial::tls::Printable;
  EXPECT_EQ(Printable("CN=rack-3,O=Bench"), "CN=rack-3,O=Bench");
  // Valid UTF-8 letters pass unchanged; being outside ASCII is no reason to escape them.
  EXPECT_EQ(Printable("电台"), "电台");
  EXPECT_EQ(Printable("\x1b]0;title\x07"), "\\x1B]0;title\\x07");
  // The length 4 keeps the NUL and what follows it; each unprintable byte becomes \x and two
  // upper-case digits.
  EXPECT_EQ(Printable(std::string("a\0b\x7f", 4)), "a\\x00b\\x7F");
  // Valid UTF-8, yet a control character, so its bytes are escaped one by one. The literal is
  // split because the 2 would otherwise be read as part of the hex escape.
  EXPECT_EQ(Printable("\xc2\x9b"
                      "2J"),
            "\\xC2\\x9B2J");  // C1 CSI
  EXPECT_EQ(Printable("\xe2\x80\xae"
                      "gpj"),
            "\\xE2\\x80\\xAEgpj");                          // right-to-left override
  EXPECT_EQ(Printable("\xff\xc0\xaf"), "\\xFF\\xC0\\xAF");  // no UTF-8
  EXPECT_EQ(Printable("\xed\xa0\x80"), "\\xED\\xA0\\x80");  // a surrogate
  // A refusal of a host repeats the host, its zone too, shown safely.
  EXPECT_EQ(serial::tls::AddressFormProblem("0:0::1%\x1b[2J").English(),
            "'0:0::1%\\x1B[2J' is an IPv6 address not in its usual form (RFC 5952): write "
            "[::1%\\x1B[2J]");
}

}  // namespace
