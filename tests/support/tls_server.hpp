#pragma once
// TLS for the network tests: certificates made here (OpenSSL's API, no files from elsewhere) and a
// TLS server of our own on a loopback port, for what ser2net will not do on demand: require a
// client certificate, stall or close mid-handshake, speak only TLS 1.1, split its records.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// PEM files in a folder: a CA, server certificates signed by it, one self-signed, a client's.
struct TestCertificates {
  explicit TestCertificates(const std::filesystem::path& dir);
  struct Pair {
    std::string cert, key;
  };
  std::string ca;            // the CA that signed server, expired, notYet, otherName and client
  Pair server;               // for 127.0.0.1, ::1 and localhost
  Pair expired;              // 127.0.0.1 and localhost, ended a day ago
  Pair notYet;               // 127.0.0.1 and localhost, valid from tomorrow
  Pair otherName;            // radio.example only
  Pair selfSigned;           // 127.0.0.1 and localhost, its own issuer
  Pair expiredIssuer;        // 127.0.0.1 and localhost, issued by a CA (in the file) that expired
  Pair weakKey;              // 127.0.0.1 and localhost, a 1024-bit RSA key
  Pair sha1Signed;           // 127.0.0.1 and localhost, signed with SHA-1
  Pair underIntermediate;    // 127.0.0.1 and localhost, under an intermediate CA (in the file)
  std::string intermediate;  // that intermediate CA's certificate alone
  Pair client;               // a client certificate (bench 1)
  Pair otherClient;          // a second client's, to pair with client's key
  std::string encryptedClientKey;  // client's key, encrypted with kKeyPassphrase (0600)
  static constexpr const char* kKeyPassphrase = "bench secret";
  std::string strangeCa;  // a CA nobody here trusts, and
  Pair strangeServer;     // a server certificate it signed
};

// Servers' certificates made to be refused, and RSA client identities (the Windows build's
// Schannel signs with RSA keys only), beside a TestCertificates in the same folder (signed by
// its CA). aiaPort: where the issuer URL of `missingIssuer` points (http://127.0.0.1:PORT/).
struct HostileCertificates {
  HostileCertificates(const std::filesystem::path& dir, int aiaPort);
  using Pair = TestCertificates::Pair;
  Pair nulInDnsName;         // DNS "localhost\0.evil.example"
  Pair nulInCommonName;      // no subjectAltName; CN "localhost\0.evil.example"
  Pair undecodableAltName;   // a subjectAltName that does not decode, CN localhost
  Pair bareWildcard;         // DNS "*"
  Pair addressAsCommonName;  // no subjectAltName; CN 127.0.0.1
  Pair addressAsDnsName;     // DNS "127.0.0.1"
  Pair clientAuthOnly;       // localhost, 127.0.0.1; extended key usage client authentication
  Pair outsideConstraints;   // localhost, under a CA (sent with it) permitted only .example
  Pair missingIssuer;        // localhost, under a CA not sent; its issuer URL names aiaPort
  Pair underLapsedRoot;      // localhost, under a root that expired yesterday
  std::string lapsedRoot;    // that root, for a CA file
  Pair rsaClient;            // a client certificate with an RSA key, from the tests' CA
  Pair strangeRsaClient;     // the same from a CA the servers do not trust
  std::string encryptedRsaClientKey;  // rsaClient's key, PKCS#8 with kKeyPassphrase (0600)
  // A key whose PBKDF2 asks for 2^31-1 iterations (its contents random: it is never derived).
  std::string hugeIterationKey;
  // The self-signed certificate's subject, issuer and serial number with another key: a forgery
  // of it as a trust anchor.
  Pair forgedSelfSigned;
  Pair weakRsaPss;  // localhost, 127.0.0.1: a 1024-bit RSA-PSS key
};

// "sha256:AB:CD:…" of a PEM certificate file.
std::string FingerprintOf(const std::string& certFile);

// The simulated radio served on 127.0.0.1, raw TCP, one connection at a time: what a device
// server's raw port gives.
class RadioOnLoopback {
 public:
  RadioOnLoopback();
  ~RadioOnLoopback();  // stops the radio and closes every socket
  RadioOnLoopback(const RadioOnLoopback&) = delete;
  RadioOnLoopback& operator=(const RadioOnLoopback&) = delete;
  int Port() const { return port_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  int stopFd_[2] = {-1, -1};
  std::thread thread_;
};

// Listens on 127.0.0.1 and hands each connection's bytes, TLS removed, to a backend port on
// 127.0.0.1 (a ComPortServer, ser2net's plain port), and back.
class TlsFront {
 public:
  enum class Mode {
    Forward,           // TLS 1.2 or 1.3 with the given certificate
    RequireClient,     // as Forward, and a client certificate signed by clientCa is required
    RequireQuietly,    // asks for one; without one it closes after the handshake, no alert
    Stall,             // reads the client's hello and never answers
    CloseInHandshake,  // reads the client's hello and closes
    Tls11Only,         // offers TLS 1.0 and 1.1 only
    Chopped,           // as Forward, in records of five bytes sent seven bytes a send
    NoSharedCipher,    // TLS 1.2 with cipher suites without encryption only
    Flood,             // as Forward, then sends without pause (no backend)
    Chatter,           // reads the client's hello, then sends HelloRequest records without end
  };
  TlsFront(Mode mode, const TestCertificates::Pair& identity, int backendPort,
           std::string clientCa = {});
  ~TlsFront();  // stops every thread and closes every socket
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;
  int Port() const { return port_; }
  int Handshakes() const { return handshakes_; }        // connections that completed one
  int CloseNotifies() const { return closeNotifies_; }  // clients that ended with close_notify

 private:
  void Serve();
  void Relay(int client);

  Mode mode_;
  TestCertificates::Pair identity_;
  int backendPort_;
  std::string clientCa_;
  int listenFd_ = -1;
  int port_ = 0;
  int stopFd_[2] = {-1, -1};
  std::atomic<int> handshakes_{0};
  std::atomic<int> closeNotifies_{0};
  std::thread thread_;
  std::vector<std::thread> relays_;
};
