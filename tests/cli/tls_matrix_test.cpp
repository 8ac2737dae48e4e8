// One table of TLS servers, good and hostile, and the verdict each must get from the command
// line: a failure's kind as its JSON names it ("name-mismatch", "expired"), or none when the
// radio behind the server answers. The same table runs against this build's radioset-cli and,
// from scripts/test-windows, against radioset-cli.exe under Wine (RADIOSET_TLS_MATRIX_EXE names
// it; its files are then given as Z:\ paths), so both builds are held to the same verdicts.
// Not here: an MD5 signature (OpenSSL 3 no longer makes one; the verifier's own table holds it),
// and names other than localhost and 127.0.0.1 (only they reach loopback here; the verifier's
// table tests wildcards and the rest against OpenSSL's verdicts).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "json_of.hpp"
#include "process.hpp"
#include "test_directory.hpp"
#include "tls_server.hpp"

namespace {

// A loopback listener that counts the connections made to it and greets each with its bytes: the
// issuer URL of a certificate points at one (nothing may ever come), a Telnet server is another.
class Listener {
 public:
  explicit Listener(std::string greeting = {}) : greeting_(std::move(greeting)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
          const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) {
            ++connections_;
            if (::send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL) > 0) {
              p = {c, POLLIN, 0};  // until the client goes, a second at most
              char b[512];
              while (::poll(&p, 1, 1000) > 0 && ::recv(c, b, sizeof b, 0) > 0) {
              }
            }
            ::close(c);
          }
        }
      }
    });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  std::string greeting_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The program under test and how a file is named to it.
struct Program {
  std::vector<std::string> start;
  bool windows = false;
  std::string File(const std::string& path) const {
    if (!windows || path.empty()) return path;
    std::string w = "Z:" + path;
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
};

Program ProgramUnderTest() {
  if (const char* exe = std::getenv("RADIOSET_TLS_MATRIX_EXE"); exe != nullptr && *exe != '\0')
    return {{"/usr/lib/wine/wine64", exe}, true};
  return {{RADIOSET_CLI_PROGRAM}, false};
}

TEST(TlsMatrix, EveryServerGetsItsVerdict) {
  const TestDirectory dir("radioset-tls-matrix");
  const TestCertificates c{dir.path()};
  const Listener issuerUrl;
  const HostileCertificates h{dir.path(), issuerUrl.Port()};
  {
    std::ifstream ca(c.ca);
    std::string text((std::istreambuf_iterator<char>(ca)), {});
    text += "-----BEGIN CERTIFICATE-----\nMIIB!!notbase64!!\n-----END CERTIFICATE-----\n";
    std::ofstream(dir.Path("broken-ca.pem")) << text;
  }
  for (const auto& [name, text] :
       {std::pair{"pass", std::string(c.kKeyPassphrase) + "\n"}, {"wrong-pass", "not it\n"}}) {
    std::ofstream(dir.Path(name)) << text;
    ::chmod(dir.Path(name).c_str(), 0600);
  }
  ::mkfifo(dir.Path("fifo.pem").c_str(), 0600);  // never written: an open that waits stays
  std::ofstream(dir.Path("huge.pem")).close();
  std::filesystem::resize_file(dir.Path("huge.pem"), (4u << 20) + 1);  // over the CA file's limit
  std::filesystem::copy_file(h.rsaClient.key, dir.Path("loose.key"));
  ::chmod(dir.Path("loose.key").c_str(), 0644);
  const Program program = ProgramUnderTest();
  const RadioOnLoopback radio;

  using Mode = TlsFront::Mode;
  struct Client {
    std::string cert, key, passphraseFile;
  };
  const Client none, rsa{h.rsaClient.cert, h.rsaClient.key, {}};
  const struct {
    const char* what;
    Mode mode;
    TestCertificates::Pair identity;
    std::string host;
    std::string ca;
    std::string pin;
    Client client;
    std::string verdict;  // the failure's kind, "" when the radio answers
    // Where Wine shows another verdict than Windows would, that one, and why (see below).
    const char* underWine = nullptr;
  } cases[] = {
      {"a server for the address", Mode::Forward, c.server, "127.0.0.1", c.ca, "", none, ""},
      {"a server for the name", Mode::Forward, c.server, "localhost", c.ca, "", none, ""},
      {"a pinned self-signed server", Mode::Forward, c.selfSigned, "127.0.0.1", "",
       FingerprintOf(c.selfSigned.cert), none, ""},
      {"a pinned expired server", Mode::Forward, c.expired, "127.0.0.1", "",
       FingerprintOf(c.expired.cert), none, ""},
      {"a pin of another certificate", Mode::Forward, c.server, "127.0.0.1", "",
       FingerprintOf(c.selfSigned.cert), none, "pin-mismatch"},
      // Names.
      {"another name", Mode::Forward, c.otherName, "127.0.0.1", c.ca, "", none, "name-mismatch"},
      {"a NUL in a DNS name", Mode::Forward, h.nulInDnsName, "localhost", c.ca, "", none,
       "name-mismatch"},
      {"a NUL in the common name", Mode::Forward, h.nulInCommonName, "localhost", c.ca, "", none,
       "name-mismatch"},
      // OpenSSL serves a certificate whose names do not decode over TLS 1.3 but not over TLS
      // 1.2, Wine's highest: the test's own server refuses that handshake.
      {"names that do not decode", Mode::Forward, h.undecodableAltName, "localhost", c.ca, "", none,
       "name-mismatch", "tls-failed"},
      {"a bare wildcard", Mode::Forward, h.bareWildcard, "localhost", c.ca, "", none,
       "name-mismatch"},
      {"an address as the common name", Mode::Forward, h.addressAsCommonName, "127.0.0.1", c.ca, "",
       none, "name-mismatch"},
      {"an address as a DNS name", Mode::Forward, h.addressAsDnsName, "127.0.0.1", c.ca, "", none,
       "name-mismatch"},
      // Trust, usage and strength.
      {"self-signed, no CA", Mode::Forward, c.selfSigned, "127.0.0.1", "", "", none, "not-trusted"},
      {"self-signed, its own CA file", Mode::Forward, c.selfSigned, "127.0.0.1", c.selfSigned.cert,
       "", none, ""},
      {"a CA not trusted here", Mode::Forward, c.strangeServer, "127.0.0.1", c.ca, "", none,
       "not-trusted"},
      {"under an intermediate", Mode::Forward, c.underIntermediate, "127.0.0.1", c.ca, "", none,
       ""},
      {"an intermediate alone as the CA file", Mode::Forward, c.underIntermediate, "127.0.0.1",
       c.intermediate, "", none, "not-trusted"},
      {"an issuer that is not sent (its URL never fetched)", Mode::Forward, h.missingIssuer,
       "localhost", c.ca, "", none, "not-trusted"},
      {"outside its CA's name constraints", Mode::Forward, h.outsideConstraints, "localhost", c.ca,
       "", none, "not-trusted"},
      {"for client authentication only", Mode::Forward, h.clientAuthOnly, "localhost", c.ca, "",
       none, "not-trusted"},
      {"a 1024-bit RSA key", Mode::Forward, c.weakKey, "localhost", c.ca, "", none, "not-trusted"},
      {"a 1024-bit RSA-PSS key", Mode::Forward, h.weakRsaPss, "localhost", c.ca, "", none,
       "not-trusted"},
      // A certificate with the subject, issuer and serial number of the CA file's, another key.
      {"a forged anchor", Mode::Forward, h.forgedSelfSigned, "127.0.0.1", c.selfSigned.cert, "",
       none, "not-trusted"},
      {"signed with SHA-1", Mode::Forward, c.sha1Signed, "localhost", c.ca, "", none,
       "not-trusted"},
      // Dates.
      {"expired", Mode::Forward, c.expired, "localhost", c.ca, "", none, "expired"},
      {"not yet valid", Mode::Forward, c.notYet, "localhost", c.ca, "", none, "not-yet-valid"},
      {"an expired intermediate", Mode::Forward, c.expiredIssuer, "localhost", c.ca, "", none,
       "expired"},
      {"an expired root", Mode::Forward, h.underLapsedRoot, "localhost", h.lapsedRoot, "", none,
       "expired"},
      // Files.
      {"a CA file with a broken block", Mode::Forward, c.server, "127.0.0.1",
       dir.Path("broken-ca.pem"), "", none, "certificate-files"},
      {"a CA file that is not there", Mode::Forward, c.server, "127.0.0.1", dir.Path("none.pem"),
       "", none, "certificate-files"},
      {"a FIFO as the CA file", Mode::Forward, c.server, "127.0.0.1", dir.Path("fifo.pem"), "",
       none, "certificate-files"},
      {"a CA file over 4 MiB", Mode::Forward, c.server, "127.0.0.1", dir.Path("huge.pem"), "", none,
       "certificate-files"},
      // Client certificates.
      {"a client certificate wanted", Mode::RequireClient, c.server, "127.0.0.1", c.ca, "", none,
       "client-certificate"},
      {"a client certificate given", Mode::RequireClient, c.server, "127.0.0.1", c.ca, "", rsa, ""},
      {"a client certificate refused",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.strangeRsaClient.cert, h.strangeRsaClient.key, {}},
       "client-certificate"},
      {"an encrypted key and its passphrase",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.rsaClient.cert, h.encryptedRsaClientKey, dir.Path("pass")},
       ""},
      {"an encrypted key, no passphrase",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.rsaClient.cert, h.encryptedRsaClientKey, {}},
       "certificate-files"},
      {"an encrypted key, a wrong passphrase",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.rsaClient.cert, h.encryptedRsaClientKey, dir.Path("wrong-pass")},
       "certificate-files"},
      {"a key whose derivation would never end",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.rsaClient.cert, h.hugeIterationKey, dir.Path("pass")},
       "certificate-files"},
      {"a key others may read",
       Mode::RequireClient,
       c.server,
       "127.0.0.1",
       c.ca,
       "",
       {h.rsaClient.cert, dir.Path("loose.key"), {}},
       "certificate-files"},
      // The protocol.
      {"TLS 1.0 and 1.1 only", Mode::Tls11Only, c.server, "127.0.0.1", c.ca, "", none,
       "tls-version"},
      {"no cipher suite in common", Mode::NoSharedCipher, c.server, "127.0.0.1", c.ca, "", none,
       "tls-failed"},
      {"a handshake that stalls", Mode::Stall, c.server, "127.0.0.1", c.ca, "", none, "timed-out"},
      // OpenSSL skips the HelloRequests until the open's deadline; GnuTLS, under Wine's
      // Schannel, ends the handshake at the first.
      {"handshake records without end", Mode::Chatter, c.server, "127.0.0.1", c.ca, "", none,
       "timed-out", "tls-failed"},
      {"a close in the handshake", Mode::CloseInHandshake, c.server, "127.0.0.1", c.ca, "", none,
       "closed"},
  };
  for (const auto& k : cases) {
    const TlsFront front(k.mode, k.identity, radio.Port(), c.ca);
    std::vector<std::string> args = program.start;
    args.insert(args.end(), {"-p", "tcp+tls://" + k.host + ":" + std::to_string(front.Port()),
                             "--json", "get", "channel"});
    for (const auto& [flag, value] :
         {std::pair{"--ca", program.File(k.ca)},
          {"--fingerprint", k.pin},
          {"--cert", program.File(k.client.cert)},
          {"--key", program.File(k.client.key)},
          {"--key-passphrase-file", program.File(k.client.passphraseFile)}})
      if (!value.empty()) args.insert(args.end(), {flag, value});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = RunProgram(args, {}, 60000);
    const auto took = std::chrono::steady_clock::now() - start;
    const QJsonObject out = JsonOf(run.out);
    const std::string verdict =
        out.contains("error") ? out["error"].toObject()["network"].toString().toStdString() : "";
    EXPECT_EQ(verdict, program.windows && k.underWine != nullptr ? k.underWine : k.verdict)
        << k.what << ": " << run.err;
    if (k.verdict.empty()) {
      EXPECT_EQ(run.exitCode, 0) << k.what << ": " << run.err;
      // The program ended its session as TLS says, with close_notify.
      EXPECT_TRUE(WaitUntil([&] { return front.CloseNotifies() == 1; }, 5000)) << k.what;
    }
    // Every refusal within the open's deadline (5 s), under Wine's start-up too.
    EXPECT_LT(took, std::chrono::seconds(15)) << k.what;
  }
  EXPECT_EQ(issuerUrl.Connections(), 0) << "an issuer was fetched";
  // Numeric hosts that the resolver would read as loopback, and a certificate check as a DNS
  // name: refused before anything goes out.
  const Listener target;
  for (const char* host : {"127.1", "2130706433", "0x7f.0.0.1", "127.000.000.001", "127.0.0.1."}) {
    std::vector<std::string> numeric = program.start;
    numeric.insert(numeric.end(),
                   {"-p", "tcp+tls://" + std::string(host) + ":" + std::to_string(target.Port()),
                    "--ca", program.File(c.ca), "get", "channel"});
    const ProgramResult run = RunProgram(numeric, {}, 60000);
    EXPECT_NE(run.exitCode, 0) << host;
    EXPECT_NE(run.err.find("usual form"), std::string::npos) << host << ": " << run.err;
  }
  EXPECT_EQ(target.Connections(), 0) << "a numeric host was reached";
  // A Telnet server (which starts with its options: DO COM-PORT-OPTION) is no TLS server.
  const Listener plain("\xFF\xFD\x2C");
  std::vector<std::string> args = program.start;
  args.insert(args.end(), {"-p", "rfc2217+tls://127.0.0.1:" + std::to_string(plain.Port()),
                           "--json", "get", "channel"});
  const ProgramResult run = RunProgram(args, {}, 60000);
  EXPECT_EQ(JsonOf(run.out)["error"].toObject()["network"].toString().toStdString(), "not-tls")
      << run.err;
}

}  // namespace
