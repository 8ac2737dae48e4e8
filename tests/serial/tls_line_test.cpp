// The TLS line against the tests' TLS servers (on 127.0.0.1 at a port the system chose, stopped
// with their test): each verdict named, system roots, a flooding server, key files, the library
// loaded only when it serves, a server gone mid-session, chopped records and the cancel.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "as_user.hpp"
#include "bytes.hpp"
#include "com_port_server.hpp"
#include "flood.hpp"
#include "network_lines.hpp"
#include "private_key.hpp"
#include "serial/errors.hpp"
#include "serial/failing_reads.hpp"
#include "serial/network.hpp"
#include "telnet.hpp"
#include "test_directory.hpp"
#include "tls_openssl.hpp"
#include "tls_server.hpp"

namespace {

serial::TlsOptions Options(std::string ca, std::string pin = {}, std::string cert = {},
                           std::string key = {}) {
  serial::TlsOptions o;
  o.ca = std::move(ca);
  o.fingerprint = std::move(pin);
  o.cert = std::move(cert);
  o.key = std::move(key);
  return o;
}

// A TLS port in front of our RFC 2217 server with the certificates made here.
struct TlsFixture {
  TestDirectory dir{"radioset-tls"};
  TestCertificates certs{dir.path()};
  ComPortServer backend{ComPortServer::Mode::Echo};

  static serial::NetworkPort Port(const TlsFront& front, const std::string& host = "127.0.0.1",
                                  serial::TlsOptions options = {}) {
    serial::NetworkPort p =
        *serial::ParseNetworkPort("rfc2217+tls://" + host + ":" + std::to_string(front.Port()));
    p.options = std::move(options);
    return p;
  }
};

// Every way a TLS open fails is named, within the open's time; the good ones carry data.
TEST(TlsLine, EachVerdictOnTheServerIsNamed) {
  TlsFixture f;
  const auto& c = f.certs;
  std::filesystem::copy_file(c.client.key, f.dir.Path("loose.key"));
  ::chmod(f.dir.Path("loose.key").c_str(), 0644);
  // An encrypted key's passphrase in a file of the owner's only, and a wrong one.
  for (const auto& [name, text] : {std::pair{"pass", std::string(c.kKeyPassphrase) + "\n"},
                                   std::pair{"wrong-pass", std::string("not it\n")}}) {
    std::ofstream(f.dir.Path(name)) << text;
    ::chmod(f.dir.Path(name).c_str(), 0600);
  }
  {
    std::ifstream ca(c.ca);
    std::string text((std::istreambuf_iterator<char>(ca)), {});
    text += "-----BEGIN CERTIFICATE-----\nMIIB!!notbase64!!\n-----END CERTIFICATE-----\n";
    std::ofstream(f.dir.Path("broken-ca.pem")) << text;
  }
  const auto withPassphrase = [&](std::string file) {
    serial::TlsOptions o = Options(c.ca, {}, c.client.cert, c.encryptedClientKey);
    o.keypass = std::move(file);
    return o;
  };
  using Mode = TlsFront::Mode;
  using F = serial::NetworkFailure;
  const struct {
    Mode mode;
    TestCertificates::Pair identity;
    std::string host;
    serial::TlsOptions options;
    std::string reason;  // "" when it opens
    serial::NetworkFailure failure;
  } cases[] = {
      {Mode::Forward, c.server, "127.0.0.1", Options(c.ca), "", F::None},
      {Mode::Forward, c.server, "localhost", Options(c.ca), "", F::None},
      {Mode::Forward, c.selfSigned, "127.0.0.1", Options({}, FingerprintOf(c.selfSigned.cert)), "",
       F::None},
      // A pin trusts that certificate whatever its dates and names, as ssh's known hosts do.
      {Mode::Forward, c.expired, "127.0.0.1", Options({}, FingerprintOf(c.expired.cert)), "",
       F::None},
      {Mode::Forward, c.otherName, "127.0.0.1", Options({}, FingerprintOf(c.otherName.cert)), "",
       F::None},
      {Mode::RequireClient, c.server, "127.0.0.1", Options(c.ca, {}, c.client.cert, c.client.key),
       "", F::None},
      {Mode::Forward, c.selfSigned, "127.0.0.1", {}, "is not trusted (self-signed)", F::NotTrusted},
      {Mode::Forward, c.strangeServer, "127.0.0.1", Options(c.ca), "a CA not trusted here",
       F::NotTrusted},
      {Mode::Forward, c.otherName, "127.0.0.1", Options(c.ca),
       "is for radio.example, not 127.0.0.1", F::NameMismatch},
      {Mode::Forward, c.expired, "localhost", Options(c.ca), "certificate expired on ", F::Expired},
      // CA files as both builds read them: a self-signed server's own certificate is its root;
      // a chain is trusted up to the root in the file, not to an intermediate alone; a file with
      // a block that does not decode is refused whole.
      {Mode::Forward, c.selfSigned, "127.0.0.1", Options(c.selfSigned.cert), "", F::None},
      {Mode::Forward, c.underIntermediate, "127.0.0.1", Options(c.ca), "", F::None},
      {Mode::Forward, c.underIntermediate, "127.0.0.1", Options(c.intermediate),
       "a CA not trusted here", F::NotTrusted},
      {Mode::Forward, c.server, "127.0.0.1", Options(f.dir.Path("broken-ca.pem")),
       "cannot use the CA file", F::CertificateFiles},
      // Too weak to trust, in the shared verifier's words.
      {Mode::Forward, c.weakKey, "127.0.0.1", Options(c.ca),
       "has a 1024-bit RSA key (at least 2048 bits are accepted)", F::NotTrusted},
      {Mode::Forward, c.sha1Signed, "127.0.0.1", Options(c.ca),
       "is signed with SHA-1, which is not accepted", F::NotTrusted},
      // An issuer out of date is named with its own date, not the server's.
      {Mode::Forward, c.expiredIssuer, "127.0.0.1", Options(c.ca),
       "the certificate of its issuer CN=lapsed intermediate,O=radioset tests in the chain "
       "expired on ",
       F::Expired},
      {Mode::Forward, c.notYet, "127.0.0.1", Options(c.ca), "is not valid before ", F::NotYetValid},
      {Mode::Forward, c.server, "127.0.0.1",
       Options({}, *serial::NormalFingerprint("sha256:" + std::string(64, '0'))),
       "is not the pinned one", F::PinMismatch},
      {Mode::RequireClient, c.server, "127.0.0.1", Options(c.ca), "asks for a client certificate",
       F::ClientCertificate},
      // A server that drops the connection without an alert (ser2net) after TLS 1.3's handshake.
      {Mode::RequireQuietly, c.server, "127.0.0.1", Options(c.ca),
       "closed the connection after the handshake: it may require a client certificate",
       F::ClientCertificate},
      {Mode::RequireQuietly, c.server, "127.0.0.1", Options(c.ca, {}, c.client.cert, c.client.key),
       "", F::None},
      {Mode::RequireClient, c.server, "127.0.0.1",
       Options(c.ca, {}, c.otherClient.cert, c.client.key), "does not match", F::CertificateFiles},
      // An encrypted key: opened with its passphrase; without one or with a wrong one, said so
      // (never a prompt on the terminal).
      {Mode::RequireClient, c.server, "127.0.0.1", withPassphrase(f.dir.Path("pass")), "", F::None},
      {Mode::RequireClient, c.server, "127.0.0.1", withPassphrase({}),
       "is encrypted: give its passphrase with --key-passphrase-file", F::CertificateFiles},
      {Mode::RequireClient, c.server, "127.0.0.1", withPassphrase(f.dir.Path("wrong-pass")),
       "the passphrase does not open the key file", F::CertificateFiles},
      {Mode::RequireClient, c.server, "127.0.0.1",
       Options(c.ca, {}, c.client.cert, f.dir.Path("loose.key")),
       "may be read by others than its owner (mode 0644)", F::CertificateFiles},
      {Mode::Forward, c.server, "127.0.0.1", Options(f.dir.Path("none.pem")),
       "cannot read the CA file", F::CertificateFiles},
      {Mode::Tls11Only, c.server, "127.0.0.1", Options(c.ca), "no TLS version accepted here",
       F::TlsVersion},
      {Mode::Stall, c.server, "127.0.0.1", Options(c.ca), "did not finish the TLS handshake",
       F::TimedOut},
      {Mode::CloseInHandshake, c.server, "127.0.0.1", Options(c.ca),
       "closed the connection during the TLS handshake", F::Closed},
      // Records that never stop keep the socket ready: the open still ends at its deadline.
      {Mode::Chatter, c.server, "127.0.0.1", Options(c.ca), "did not finish the TLS handshake",
       F::TimedOut},
  };
  for (const auto& k : cases) {
    ComPortServer backend(ComPortServer::Mode::Echo);  // one client at a time
    TlsFront front(k.mode, k.identity, backend.Port(), c.ca);
    const std::string what = k.reason.empty() ? k.identity.cert : k.reason;
    const auto start = std::chrono::steady_clock::now();
    try {
      auto line = serial::OpenRfc2217Line(TlsFixture::Port(front, k.host, k.options), {}, kShort);
      EXPECT_EQ(k.reason, "") << "opened";
      const auto frame = Bytes("55 AA 03 24 FF 01 26");
      ASSERT_EQ(line->Write(frame).bytes, frame.size()) << what;
      bool hungUp = false;
      EXPECT_EQ(HexOf(ReadData(*line, frame.size(), hungUp)), HexOf(frame)) << what;
    } catch (const serial::UntrustedServer& e) {
      EXPECT_NE(e.reason().find(k.reason), std::string::npos) << e.reason();
      EXPECT_EQ(e.failure(), k.failure) << e.reason();
      EXPECT_EQ(e.certificate().fingerprint, FingerprintOf(k.identity.cert));
      EXPECT_NE(e.reason().find("--fingerprint " + e.certificate().fingerprint), std::string::npos);
    } catch (const serial::CommError& e) {
      EXPECT_FALSE(k.reason.empty()) << e.reason();
      EXPECT_NE(e.reason().find(k.reason), std::string::npos) << e.reason();
      EXPECT_EQ(e.code(), serial::CommErrorCode::CannotOpen);
      EXPECT_EQ(e.failure(), k.failure) << e.reason();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << what;
  }
}

// A line that closes ends its session with close_notify, so the server can tell an ending on
// purpose from a cut connection.
TEST(TlsLine, AClosedLineSaysCloseNotify) {
  TlsFixture f;
  TlsFront front(TlsFront::Mode::Forward, f.certs.server, f.backend.Port());
  serial::TlsOptions options;
  options.ca = f.certs.ca;
  {
    auto line = serial::OpenRfc2217Line(TlsFixture::Port(front, "127.0.0.1", options), {}, kShort);
    const auto frame = Bytes("55 AA 03 24 FF 01 26");
    ASSERT_EQ(line->Write(frame).bytes, frame.size());
    bool hungUp = false;
    EXPECT_EQ(HexOf(ReadData(*line, frame.size(), hungUp)), HexOf(frame));
  }
  EXPECT_TRUE(WaitUntil([&] { return front.CloseNotifies() == 1; }));
}

// An encrypted key's derivation ends on the cancel: a key at the ceiling of iterations (its
// contents random: were it derived whole, the passphrase would not open it) and a cancel already
// raised end the open before any connection.
TEST(TlsLine, TheCancelEndsAKeyDerivation) {
  TlsFixture f;
  TlsFront front(TlsFront::Mode::RequireClient, f.certs.server, f.backend.Port(), f.certs.ca);
  const std::string key = f.dir.Path("slow.key");
  {
    unsigned char salt[16] = {}, iv[16] = {}, contents[64] = {};
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(sig, &algorithm, &digest);
    X509_ALGOR* scheme =
        PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), static_cast<int>(serial::tls::kMostIterations), salt,
                          sizeof salt, iv, NID_hmacWithSHA256);
    X509_ALGOR_copy(algorithm, scheme);
    X509_ALGOR_free(scheme);
    ASN1_OCTET_STRING_set(digest, contents, sizeof contents);
    FILE* out = std::fopen(key.c_str(), "w");
    PEM_write_PKCS8(out, sig);
    std::fclose(out);
    X509_SIG_free(sig);
    ::chmod(key.c_str(), 0600);
  }
  serial::TlsOptions options;
  options.ca = f.certs.ca;
  options.cert = f.certs.client.cert;
  options.key = key;
  options.passphrase = "bench secret";
  Cancel cancel;
  cancel.Raise();
  EXPECT_THROW(serial::OpenRfc2217Line(TlsFixture::Port(front, "127.0.0.1", options), {}, kShort,
                                       cancel.fds[0]),
               serial::OpenCancelled);
  EXPECT_EQ(front.Handshakes(), 0);
}

// PBKDF2 as the sessions run it (the platform's HMAC, the shared loop) gives what OpenSSL's own
// gives, for each hash and for keys longer than one HMAC; a stop ends it and leaves no key.
TEST(TlsLine, TheSharedDerivationIsPbkdf2) {
  class EvpHmac : public serial::tls::Hmac {
   public:
    EvpHmac(const EVP_MD* md, const std::string& key) : md_(md), key_(key) {}
    size_t Size() const override { return static_cast<size_t>(EVP_MD_get_size(md_)); }
    bool Mac(std::span<const uint8_t> message, std::span<uint8_t> out) override {
      unsigned n = 0;
      return HMAC(md_, key_.data(), static_cast<int>(key_.size()), message.data(), message.size(),
                  out.data(), &n) != nullptr;
    }

   private:
    const EVP_MD* md_;
    std::string key_;
  };
  const std::vector<uint8_t> salt = {'r', 'a', 'd', 'i', 'o', 's', 'e', 't', '!'};
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
    for (const size_t length : {size_t{16}, size_t{32}, size_t{70}}) {
      EvpHmac hmac(md, "bench secret");
      std::vector<uint8_t> ours(length), theirs(length);
      EXPECT_EQ(serial::tls::Pbkdf2(hmac, salt, 5000, ours, {}), serial::tls::Derivation::Derived);
      PKCS5_PBKDF2_HMAC("bench secret", 12, salt.data(), static_cast<int>(salt.size()), 5000, md,
                        static_cast<int>(length), theirs.data());
      EXPECT_EQ(ours, theirs) << EVP_MD_get0_name(md) << " " << length;
    }
  }
  EvpHmac hmac(EVP_sha256(), "bench secret");
  std::vector<uint8_t> key(32, 0xEE);
  int asked = 0;
  EXPECT_EQ(serial::tls::Pbkdf2(hmac, salt, 100'000, key, [&] { return ++asked == 2; }),
            serial::tls::Derivation::Cancelled);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(key, std::vector<uint8_t>(32, 0));
}

// The system's roots verify a server when the port names no CA (here the test's CA stands for
// them, as SSL_CERT_FILE points OpenSSL at it); a plain RFC 2217 server is no TLS server, and a
// TLS server no plain one.
TEST(TlsLine, SystemRootsAndAServerWithoutTls) {
  TlsFixture f;
  TlsFront front(TlsFront::Mode::Forward, f.certs.server, f.backend.Port());
  ::setenv("SSL_CERT_FILE", f.certs.ca.c_str(), 1);
  EXPECT_NO_THROW(serial::OpenRfc2217Line(TlsFixture::Port(front, "localhost"), {}, kShort));
  ::unsetenv("SSL_CERT_FILE");
  // A Telnet server starts with its options (DO COM-PORT-OPTION).
  sockaddr_in a{};
  const int listener = ListenOnLoopback(1, a);
  std::thread telnet([&] {
    const int s = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(::send(s, "\xFF\xFD\x2C", 3, MSG_NOSIGNAL), 3);  // fewer than a record's header
    pollfd p{s, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::recv(s, a.sin_zero, sizeof a.sin_zero, 0) > 0) {
    }
    ::close(s);
  });
  try {
    serial::OpenRfc2217Line(
        *serial::ParseNetworkPort("rfc2217+tls://127.0.0.1:" + std::to_string(ntohs(a.sin_port))),
        {}, kShort);
    ADD_FAILURE() << "a plain server opened as TLS";
  } catch (const serial::CommError& e) {
    EXPECT_NE(e.reason().find("does not speak TLS but Telnet: rfc2217://127.0.0.1:"),
              std::string::npos)
        << e.reason();
  }
  telnet.join();
  ::close(listener);

  // And the other way: a plain port that meets a TLS server, which closes at Telnet's bytes.
  const std::string plain = "rfc2217://127.0.0.1:" + std::to_string(front.Port());
  try {
    serial::OpenRfc2217Line(*serial::ParseNetworkPort(plain), {}, kShort);
    ADD_FAILURE() << "a TLS server opened as plain";
  } catch (const serial::CommError& e) {
    EXPECT_NE(e.reason().find("this server speaks TLS: use rfc2217+tls://127.0.0.1:"),
              std::string::npos)
        << e.reason();
    EXPECT_EQ(e.failure(), serial::NetworkFailure::NotRfc2217);
  }
}

// Resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A server that sends without pause after the handshake: the line keeps a bounded amount of it
// (the rest waits in the socket, whose window holds the server back), and a reader that takes a
// little at a time neither grows the program nor waits past its deadlines.
TEST(TlsLine, AFloodingServerNeitherGrowsTheProgramNorStretchesAWait) {
  TlsFixture f;
  sockaddr_in a{};
  const int listener = ListenOnLoopback(1, a);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const int s = ::accept(listener, nullptr, nullptr);
    std::vector<char> chunk(64 * 1024, 'x');
    pollfd p{s, POLLOUT, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < until) {
      if (::poll(&p, 1, 50) > 0 && ::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(s);
  });
  {
    TlsFront front(TlsFront::Mode::Forward, f.certs.server, ntohs(a.sin_port), f.certs.ca);
    serial::NetworkPort port =
        *serial::ParseNetworkPort("tcp+tls://127.0.0.1:" + std::to_string(front.Port()));
    port.options = Options(f.certs.ca);
    auto line = serial::OpenRawTcpLine(port, kShort);
    const FloodReading reading = ReadFlood(*line, ResidentKiB);
    EXPECT_GT(reading.read, 100'000u);  // it did flood
// The sanitizers hold freed memory back or shadow it: no figure under them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(reading.most - reading.before, 16 * 1024)
        << "KiB grown while " << reading.read << " bytes were read";
#endif
    stop = true;
  }
  flood.join();
  ::close(listener);
}

// A key file its user may not read is named with the system's words before anything is sent
// (root reads any file: this runs as an ordinary user).
TEST(TlsLine, AKeyFileTheUserCannotReadIsNamed) {
  if (RerunAsOrdinaryUser()) return;
  TlsFixture f;
  serial::NetworkPort port = *serial::ParseNetworkPort("tcp+tls://127.0.0.1:1");
  // The key itself; an encrypted key's passphrase file.
  const std::string passFile = f.dir.Path("pass");
  std::ofstream(passFile) << TestCertificates::kKeyPassphrase << "\n";
  serial::TlsOptions withPass =
      Options(f.certs.ca, {}, f.certs.client.cert, f.certs.encryptedClientKey);
  withPass.keypass = passFile;
  const struct {
    std::string unreadable;
    serial::TlsOptions options;
    std::string reason;
  } cases[] = {
      {f.certs.client.key, Options(f.certs.ca, {}, f.certs.client.cert, f.certs.client.key),
       "cannot read the key file " + f.certs.client.key + ": " + std::strerror(EACCES)},
      {passFile, withPass,
       "cannot read the passphrase file " + passFile + ": " + std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(c.unreadable.c_str(), 0), 0);
    port.options = c.options;
    try {
      serial::OpenRawTcpLine(port, kShort);
      ADD_FAILURE() << "opened";
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

// OpenSSL is loaded on the first TLS open (the programs' tests run TLS ports without linking it); a
// library that is not there, or is not OpenSSL, is a reason the open would give.
TEST(TlsLine, TheLibraryIsLoadedOnlyWhenItServes) {
  const struct {
    const char* library;
    std::vector<std::string> said;
  } cases[] = {
      {"libssl.so.3", {}},
      {"libradioset-none.so.3", {"cannot load libradioset-none.so.3 (OpenSSL 3.", "No such file"}},
      {"libc.so.6", {"libc.so.6 has no ASN1_TIME_to_tm (OpenSSL 3."}},
  };
  for (const auto& c : cases) {
    const std::string problem = serial::tls::LoadLibraryProblem(c.library, false);
    if (c.said.empty()) {
      EXPECT_EQ(problem, "") << c.library;
    }
    for (const std::string& words : c.said)
      EXPECT_NE(problem.find(words), std::string::npos) << c.library << ": " << problem;
  }
}

// The server goes away in the middle of a session: the line's reads say it hung up and its writes
// fail, with no SIGPIPE (this test would die of one).
TEST(TlsLine, AServerThatGoesAwayMidSessionEndsTheLine) {
  TlsFixture f;
  auto front =
      std::make_unique<TlsFront>(TlsFront::Mode::Forward, f.certs.server, f.backend.Port());
  auto line = serial::OpenRfc2217Line(TlsFixture::Port(*front, "127.0.0.1", Options(f.certs.ca)),
                                      {}, kShort);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  ASSERT_EQ(line->Write(frame).bytes, frame.size());
  bool hungUp = false;
  EXPECT_EQ(HexOf(ReadData(*line, frame.size(), hungUp)), HexOf(frame));
  front.reset();  // its sockets closed
  ReadData(*line, 1, hungUp);
  EXPECT_TRUE(hungUp);
  serial::IoResult r = serial::IoResult::Moved(0);
  for (int i = 0; i < 100 && r.kind != serial::IoResult::Kind::Failed; ++i) {
    r = line->Write(frame);
    ::poll(nullptr, 0, 1);
  }
  EXPECT_EQ(r.kind, serial::IoResult::Kind::Failed);
}

// Records split across reads, and records that hold the end of one answer and the start of the
// next, give the radio's bytes unchanged; a stalled handshake ends at once on the cancel.
TEST(TlsLine, ChoppedRecordsAndTheCancel) {
  TlsFixture f;
  {
    TlsFront front(TlsFront::Mode::Chopped, f.certs.server, f.backend.Port());
    auto line = serial::OpenRfc2217Line(TlsFixture::Port(front, "127.0.0.1", Options(f.certs.ca)),
                                        {}, kShort);
    std::vector<uint8_t> sent;
    for (int i = 0; i < 300; ++i) sent.push_back(static_cast<uint8_t>(i * 37));  // 0xFF too
    for (size_t at = 0; at < sent.size(); at += 23) {  // answers of 23 bytes, records of 5
      const std::span<const uint8_t> piece(sent.data() + at,
                                           std::min<size_t>(23, sent.size() - at));
      ASSERT_EQ(line->WaitWritable(5000), serial::Line::Readiness::Ready);
      ASSERT_EQ(line->Write(piece).bytes, piece.size());
    }
    bool hungUp = false;
    EXPECT_EQ(HexOf(ReadData(*line, sent.size(), hungUp)), HexOf(sent));
  }
  TlsFront stalled(TlsFront::Mode::Stall, f.certs.server, f.backend.Port());
  Cancel cancel;
  std::thread raise([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.Raise();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(serial::OpenRfc2217Line(
                   TlsFixture::Port(stalled, "127.0.0.1", Options(f.certs.ca)), {},
                   {.connectMs = 5000, .negotiateMs = 60'000, .settingMs = 3000}, cancel.fds[0]),
               serial::OpenCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  raise.join();
}

}  // namespace
