// Network ports: the URL forms, and the RFC 2217 line against a server of our own that misbehaves
// on demand, plain and inside TLS. Every server listens on 127.0.0.1 at a port the system chose,
// and stops with its test.
#include <gtest/gtest.h>
#include <netinet/in.h>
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
#include "serial/errors.hpp"
#include "serial/failing_reads.hpp"
#include "serial/network.hpp"
#include "serial/telnet.hpp"
#include "serial/tls_library.hpp"
#include "test_directory.hpp"
#include "tls_server.hpp"

namespace {

using serial::NetworkScheme;

TEST(NetworkPort, UrlForms) {
  const struct {
    const char* url;
    const char* text;  // "" when refused
    NetworkScheme scheme;
  } cases[] = {
      {"rfc2217://rack-3:4001", "rack-3:4001", NetworkScheme::Rfc2217},
      {"tcp://10.1.2.3:4002", "10.1.2.3:4002", NetworkScheme::RawTcp},
      {"rfc2217://[::1]:4001", "[::1]:4001", NetworkScheme::Rfc2217},
      {"rfc2217://::1:4001", "", NetworkScheme::Rfc2217},  // IPv6 needs its brackets
      {"rfc2217://host:0", "", NetworkScheme::Rfc2217},
      {"rfc2217://host:65536", "", NetworkScheme::Rfc2217},
      {"rfc2217://host", "", NetworkScheme::Rfc2217},
      {"rfc2217://:4001", "", NetworkScheme::Rfc2217},
      {"telnet://host:23", "", NetworkScheme::Rfc2217},
      {"tcp://a,COM9=b:4002", "", NetworkScheme::RawTcp},  // would split a list of ports
      {"rfc2217://ra ck:4001", "", NetworkScheme::Rfc2217},
      {"rfc2217://[fe80::1%eth0]:4001", "[fe80::1%eth0]:4001", NetworkScheme::Rfc2217},
      {"/dev/ttyUSB0", "", NetworkScheme::Rfc2217},
  };
  for (const auto& c : cases) {
    const auto p = serial::ParseNetworkPort(c.url);
    EXPECT_EQ(p ? p->Text() : std::string(), c.text) << c.url;
    EXPECT_EQ(p ? p->scheme : c.scheme, c.scheme) << c.url;
  }
  EXPECT_TRUE(serial::IsNetworkName("telnet://host:23"));
  EXPECT_FALSE(serial::IsNetworkName("/dev/serial/by-id/usb-x://y"));
}

// Reads data bytes from a line until count have come or the deadline passes.
std::vector<uint8_t> ReadData(serial::Line& line, size_t count, bool& hungUp) {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  hungUp = false;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (line.WaitReadable(100'000, serial::kNoCancel) != serial::Line::Readiness::Ready) continue;
    uint8_t buf[64];
    const serial::IoResult r = line.Read(buf);
    if (r.kind == serial::IoResult::Kind::HungUp) {
      hungUp = true;
      break;
    }
    if (r.moved()) got.insert(got.end(), buf, buf + r.bytes);
  }
  return got;
}

// Waits until the server's next bytes arrive and lets the line take them (a notification, a flow
// command: no data comes of them).
void TakeArrived(serial::Line& line) {
  ASSERT_EQ(line.WaitReadable(5'000'000, serial::kNoCancel), serial::Line::Readiness::Ready);
  uint8_t buf[64];
  EXPECT_EQ(line.Read(buf).kind, serial::IoResult::Kind::Again);
}

const serial::NetworkTimeouts kShort{.connectMs = 2000, .negotiateMs = 500, .settingMs = 500};

serial::NetworkPort PortOf(const ComPortServer& server) {
  return *serial::ParseNetworkPort(server.Url());
}

TEST(Rfc2217Line, EachRefusalNamesItsReason) {
  const struct {
    ComPortServer::Mode mode;
    const char* reason;
    serial::NetworkFailure failure;  // what the window says of it in its own language
  } cases[] = {
      {ComPortServer::Mode::Refuse, "does not speak RFC 2217", serial::NetworkFailure::NotRfc2217},
      {ComPortServer::Mode::Silent, "does not speak RFC 2217", serial::NetworkFailure::NotRfc2217},
      {ComPortServer::Mode::ClampRate, "requested 38400, the server set 9600",
       serial::NetworkFailure::SettingChanged},
  };
  serial::LineSettings settings;
  settings.baud = serial::TBaudRate::br38400;
  for (const auto& c : cases) {
    ComPortServer server(c.mode);
    const auto start = std::chrono::steady_clock::now();
    try {
      serial::OpenNetworkLine(PortOf(server), settings, kShort);
      ADD_FAILURE() << c.reason << ": opened";
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.code(), serial::CommErrorCode::CannotOpen);
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
      EXPECT_EQ(e.failure(), c.failure) << e.reason();
      EXPECT_EQ(e.device(), server.Url());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.reason;
  }
  // Nobody listening: at once.
  int port = 0;
  {
    ComPortServer gone(ComPortServer::Mode::Echo);
    port = gone.Port();
  }
  try {
    serial::OpenNetworkLine(
        *serial::ParseNetworkPort("rfc2217://127.0.0.1:" + std::to_string(port)), settings, kShort);
    ADD_FAILURE() << "opened a port nobody listens on";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.systemError(), ECONNREFUSED) << e.detail();
    EXPECT_EQ(e.failure(), serial::NetworkFailure::Refused);
  }
}

TEST(Rfc2217Line, DataWithFFBothWaysANotifiedErrorAndASuspendedFlow) {
  ComPortServer server(ComPortServer::Mode::Echo);
  server.SendRaw({'h', 'i', '\r', '\n'});  // a banner before the negotiation: not the radio's
  serial::LineSettings settings;
  settings.baud = serial::TBaudRate::br19200;
  auto line = serial::OpenNetworkLine(PortOf(server), settings, kShort);
  EXPECT_EQ(server.RequestedRate(), 19200u);

  const auto frame = Bytes("55 AA 03 24 FF 01 26");  // channel 255: a 0xFF in the data
  ASSERT_EQ(line->Write(frame).bytes, frame.size());
  bool hungUp = false;
  EXPECT_EQ(HexOf(ReadData(*line, frame.size(), hungUp)), HexOf(frame));  // echoed a byte a send
  EXPECT_EQ(HexOf(server.Received()), HexOf(frame));

  // NOTIFY-LINESTATE with a framing error counts as a tty's line error.
  server.SendRaw(Bytes("FF FA 2C 6A 08 FF F0"));
  TakeArrived(*line);
  EXPECT_EQ(line->SampleEvents(), serial::events::kLineError);
  EXPECT_EQ(line->SampleEvents(), 0u);

  // FLOWCONTROL-SUSPEND holds writing back until RESUME.
  server.SendRaw(Bytes("FF FA 2C 6C FF F0"));
  TakeArrived(*line);
  const auto more = Bytes("55 AA 03 24 00 00 27");
  EXPECT_EQ(line->Write(more).kind, serial::IoResult::Kind::Again);
  // Data that comes with the resume is kept for the reader, who is told it is there.
  server.SendRaw(Bytes("11 22 FF FA 2C 6D FF F0"));
  EXPECT_EQ(line->WaitWritable(5000), serial::Line::Readiness::Ready);
  EXPECT_EQ(line->Write(more).bytes, more.size());
  ASSERT_TRUE(line->HasBuffered());
  uint8_t kept[8];
  ASSERT_EQ(line->Read(kept).bytes, 2u);
  EXPECT_EQ(HexOf({kept, kept + 2}), "11 22");
  EXPECT_EQ(HexOf(ReadData(*line, more.size(), hungUp)), HexOf(more));
}

TEST(Rfc2217Line, AConnectionDroppedMidAnswerIsAHangUp) {
  ComPortServer server(ComPortServer::Mode::DropMidAnswer);
  auto line = serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, kShort);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  ASSERT_EQ(line->Write(frame).bytes, frame.size());
  bool hungUp = false;
  const auto got = ReadData(*line, frame.size(), hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_LT(got.size(), frame.size());
  EXPECT_EQ(line->Name(), "the connection to " + PortOf(server).Text());
}

// Every change of the server's mind is answered again, each side of an option on its own; an
// option we do not take is refused on the side it was asked for.
TEST(TelnetSession, AnswersEveryChangeOfEachSideOfAnOption) {
  serial::telnet::Session t;
  t.Offer();
  const struct {
    const char* in;
    const char* out;
  } steps[] = {
      {"FF FD 00", ""},          // DO BINARY: our WILL accepted
      {"FF FB 00", ""},          // WILL BINARY: our DO accepted
      {"FF FE 00", "FF FC 00"},  // DONT BINARY: WONT
      {"FF FD 00", "FF FB 00"},  // DO BINARY again: WILL again
      {"FF FD 00", ""},          // no change, no answer
      {"FF FB 03", ""},          // WILL SGA: our DO accepted
      {"FF FC 03", "FF FE 03"},  // WONT SGA: DONT
      {"FF FB 03", "FF FD 03"},  // WILL SGA again: DO again
      {"FF FD 01", "FF FC 01"},  // DO ECHO: we will not
      {"FF FB 01", "FF FE 01"},  // WILL ECHO: nor may the server, said for its own side
      {"FF FB 2C", "FF FE 2C"},  // the COM port option is the client's side only
  };
  for (const auto& step : steps) EXPECT_EQ(HexOf(t.Feed(Bytes(step.in))), step.out) << step.in;
}

// A cancel raised by the test, as Ctrl-C raises the program's.
struct Cancel {
  int fds[2] = {-1, -1};
  Cancel() { EXPECT_EQ(::pipe(fds), 0); }
  ~Cancel() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Raise() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
};

// A socket listening on 127.0.0.1 at a port the system chose, with its address.
int ListenOnLoopback(int backlog, sockaddr_in& a) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  a = sockaddr_in{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, backlog);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  return listener;
}

// A loopback port that takes no connection: its one place in the queue is taken, so the
// system drops every further SYN and a connect waits for good.
struct SilentListener {
  sockaddr_in a{};
  int listener = ListenOnLoopback(0, a);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = ntohs(a.sin_port);
  SilentListener() { ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a); }
  ~SilentListener() {
    ::close(filler);
    ::close(listener);
  }
};

TEST(NetworkConnect, ASilentFirstAddressLeavesTheNextItsTurn) {
  SilentListener silent;
  ComPortServer server(ComPortServer::Mode::Echo);
  serial::NetworkTimeouts t = kShort;
  t.resolve = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)},
                                               {"127.0.0.1", std::to_string(server.Port())}};
  };
  EXPECT_NO_THROW(serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, t));
  // Alone, the silent address fails at the deadline with the reason.
  t.resolve = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)}};
  };
  t.connectMs = 300;
  try {
    serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, t);
    ADD_FAILURE() << "connected to a port that takes no connection";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.systemError(), ETIMEDOUT);
    EXPECT_NE(e.reason().find("no connection within 0.3 s"), std::string::npos) << e.reason();
  }
}

TEST(NetworkConnect, TheCancelEndsALookupAConnectAndANegotiation) {
  SilentListener silent;
  ComPortServer mute(ComPortServer::Mode::Silent);
  // A lookup that never comes back until the test ends.
  // Shared with the lookup's own thread, which may outlive this test's frame.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
  };
  const auto gate = std::make_shared<Gate>();
  const auto hang = [gate](const serial::NetworkPort&) {
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->released; });
    return std::vector<serial::NetworkAddress>{};
  };
  const auto silentOnly = [&](const serial::NetworkPort&) {
    return std::vector<serial::NetworkAddress>{{"127.0.0.1", std::to_string(silent.port)}};
  };
  serial::NetworkTimeouts lookup = kShort, connect = kShort, negotiate = kShort;
  lookup.resolve = hang;
  connect.resolve = silentOnly;
  negotiate.negotiateMs = 60000;
  for (const serial::NetworkTimeouts* t : {&lookup, &connect, &negotiate}) {
    Cancel cancel;
    std::thread raise([&] {
      ::poll(nullptr, 0, 100);
      cancel.Raise();
    });
    EXPECT_THROW(serial::OpenNetworkLine(PortOf(mute), serial::LineSettings{}, *t, cancel.fds[0]),
                 serial::OpenCancelled);
    raise.join();
  }
  // Without a cancel the lookup is bounded by the connect's deadline all the same.
  lookup.connectMs = 200;
  try {
    serial::OpenNetworkLine(PortOf(mute), serial::LineSettings{}, lookup);
    ADD_FAILURE() << "a lookup that never ends ended";
  } catch (const serial::CommError& e) {
    EXPECT_NE(e.reason().find("the name lookup took longer than 0.2 s"), std::string::npos)
        << e.reason();
  }
  {
    std::lock_guard lock(gate->m);
    gate->released = true;
  }
  gate->cv.notify_all();
}

TEST(Rfc2217Line, ASettingOrFlowControlTheServerKeepsIsNamed) {
  serial::LineSettings odd;
  odd.parity = serial::TParity::ptOddParity;
  {
    ComPortServer server(ComPortServer::Mode::NoParity);
    try {
      serial::OpenNetworkLine(PortOf(server), odd, kShort);
      ADD_FAILURE() << "opened at a parity the server cannot set";
    } catch (const serial::SettingRefused& e) {
      EXPECT_EQ(e.reason(), "requested odd, the server set none");
      EXPECT_EQ(e.requested(), "odd");
    }
  }
  ComPortServer server(ComPortServer::Mode::KeepsFlowControl);
  try {
    serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, kShort);
    ADD_FAILURE() << "opened a port that keeps hardware flow control";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.reason(), "the server keeps hardware (RTS/CTS) flow control");
  }
}

// Bytes that Write counted as taken reach the server, however long the socket was full.
TEST(Rfc2217Line, BytesReportedWrittenAreSentOnceTheServerReadsAgain) {
  ComPortServer server(ComPortServer::Mode::Sink);
  auto line = serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, kShort);
  server.SetReading(false);
  std::vector<uint8_t> chunk(65536, 0x41);
  size_t written = 0;
  while (line->Unsent() == 0) {
    const serial::IoResult r = line->Write(chunk);
    written += r.bytes;
    if (!r.moved()) {
      ASSERT_EQ(r.kind, serial::IoResult::Kind::Again);
      if (line->Unsent() == 0) {
        ASSERT_NE(line->WaitWritable(5000), serial::Line::Readiness::HungUp);
      }
    }
  }
  EXPECT_EQ(line->WaitWritable(20), serial::Line::Readiness::Timeout);
  EXPECT_GE(line->OutputQueued(), 1);
  server.SetReading(true);
  while (line->Unsent() > 0) ASSERT_NE(line->WaitWritable(5000), serial::Line::Readiness::HungUp);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.Received().size() < written && std::chrono::steady_clock::now() < deadline)
    ::poll(nullptr, 0, 1);
  EXPECT_EQ(server.Received().size(), written);
}

// A raw TCP port whose server reset the connection fails its writes; no SIGPIPE ends the
// program (this test would die of it).
TEST(TcpLine, AWriteAfterAResetFailsWithoutASignal) {
  sockaddr_in a{};
  const int listener = ListenOnLoopback(1, a);
  auto line = serial::OpenNetworkLine(
      *serial::ParseNetworkPort("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port))),
      serial::LineSettings{}, kShort);
  const int peer = ::accept(listener, nullptr, nullptr);
  const linger reset{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(peer);
  ::close(listener);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  serial::IoResult r = serial::IoResult::Moved(0);
  for (int i = 0; i < 100 && r.kind != serial::IoResult::Kind::Failed; ++i) {
    r = line->Write(frame);
    ::poll(nullptr, 0, 1);
  }
  ASSERT_EQ(r.kind, serial::IoResult::Kind::Failed);
  EXPECT_TRUE(r.error == std::errc::broken_pipe || r.error == std::errc::connection_reset)
      << r.error.message();
}

// A read error that does not say the device is gone: one failure inside a wait is a hiccup, a
// failure at every look of a whole wait is a lost port, and a success in between clears it.
TEST(FailingReads, AReadThatFailsAWholeWaitIsALostPort) {
  using Clock = serial::FailingReads::Clock;
  const auto t0 = Clock::now();
  const auto later = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  serial::FailingReads reads;
  EXPECT_EQ(reads.LostThroughout(later(0)), 0u);
  reads.Failed(121, later(10));                   // ERROR_SEM_TIMEOUT, within a wait from 0
  EXPECT_EQ(reads.LostThroughout(later(0)), 0u);  // it began after that wait did
  reads.Failed(121, later(20));
  EXPECT_EQ(reads.LostThroughout(later(10)), 121u);  // a whole wait from 10 failed
  reads.Succeeded();
  EXPECT_EQ(reads.LostThroughout(later(30)), 0u);
}

// TLS ports: the options travel with the name and come back from Url() as they went in.
TEST(NetworkPort, TlsOptionsTravelWithTheName) {
  const std::string pin = "sha256:" + std::string(64, 'a');
  const std::string normalPin = *serial::NormalFingerprint(pin);
  EXPECT_EQ(normalPin.size(), 7u + 64 + 31);
  EXPECT_EQ(normalPin.substr(0, 12), "sha256:AA:AA");
  const struct {
    std::string url, back, problem;  // back "" when refused; problem "" when taken
  } cases[] = {
      {"rfc2217+tls://rack-3:4001", "rfc2217+tls://rack-3:4001", ""},
      {"TCP+TLS://[::1]:4002?fingerprint=" + pin, "tcp+tls://[::1]:4002?fingerprint=" + normalPin,
       ""},
      {"rfc2217+tls://h:1?ca=/etc/my%20ca.pem", "rfc2217+tls://h:1?ca=/etc/my%20ca.pem", ""},
      {"rfc2217+tls://h:1?cert=C:\\bench\\c.pem&key=k%2Cey.pem",
       "rfc2217+tls://h:1?cert=C:\\bench\\c.pem&key=k%2Cey.pem", ""},
      {"rfc2217://h:1?ca=x", "", "options after '?' are TLS options: rfc2217+tls://"},
      {"rfc2217+tls://h:1?pin=x", "", "'pin' is not an option of a TLS port"},
      {"tcp+tls://h:1?cert=c.pem&key=k.pem&keypass=/etc/radioset/k%20pass",
       "tcp+tls://h:1?cert=c.pem&key=k.pem&keypass=/etc/radioset/k%20pass", ""},
      {"rfc2217+tls://h:1?keypass=p", "", "keypass is the passphrase of a key"},
      {"rfc2217+tls://h:1?cert=c.pem", "", "cert and key go together"},
      {"rfc2217+tls://h:1?fingerprint=sha256:12", "", "64 hex digits"},
      {"rfc2217+tls://h:1?ca=a&ca=b", "", "ca is given twice"},
      {"rfc2217+tls://h:1?ca=a&fingerprint=" + pin, "", "ca or fingerprint, not both"},
      {"rfc2217+tls://h:1?ca=%4", "", "ca needs a value"},
      {"rfc2217+tls://h:1?", "", "no option after '?'"},
      {"tls://h:1", "", "rfc2217+tls://, tcp+tls://"},
  };
  for (const auto& c : cases) {
    const auto p = serial::ParseNetworkPort(c.url);
    EXPECT_EQ(p ? p->Url() : std::string(), c.back) << c.url;
    if (p) {
      EXPECT_EQ(serial::ParseNetworkPort(p->Url())->options, p->options) << c.url;
    }
    const std::string problem = serial::NetworkNameProblem(c.url);
    EXPECT_EQ(problem.empty(), c.problem.empty()) << c.url << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.url << ": " << problem;
  }
}

// A port's name made anew by the library: pinned to a certificate (the CA file goes, the client's
// own files stay), or with options given beside it added, a different value of its own refused.
TEST(NetworkPort, PinnedAndAddedNamesKeepWhatTheyShould) {
  const std::string pin = *serial::NormalFingerprint(std::string(64, 'b'));
  const struct {
    const char* name;
    std::optional<std::string> pinned;
  } pins[] = {
      {"rfc2217+tls://rack-3:4001?ca=/etc/ca.pem&cert=c.pem&key=k.pem",
       "rfc2217+tls://rack-3:4001?fingerprint=" + pin + "&cert=c.pem&key=k.pem"},
      {"tcp+tls://[::1]:4002", "tcp+tls://[::1]:4002?fingerprint=" + pin},
      {"rfc2217://rack-3:4001", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
  };
  for (const auto& c : pins) EXPECT_EQ(serial::PinnedPortName(c.name, pin), c.pinned) << c.name;

  serial::TlsOptions given;
  given.ca = "/etc/bench ca.pem";
  auto added = serial::WithTlsOptions("tcp+tls://h:1", given);
  EXPECT_EQ(added.name, "tcp+tls://h:1?ca=/etc/bench%20ca.pem");
  added = serial::WithTlsOptions("tcp+tls://h:1?ca=/etc/bench%20ca.pem", given);  // the same
  EXPECT_EQ(added.name, "tcp+tls://h:1?ca=/etc/bench%20ca.pem");
  added = serial::WithTlsOptions("tcp+tls://h:1?ca=/etc/other.pem", given);
  EXPECT_EQ(added.clash, "ca");
  EXPECT_EQ(added.own, "/etc/other.pem");
  EXPECT_TRUE(added.name.empty());
  EXPECT_FALSE(serial::WithTlsOptions("tcp://h:1", given).tlsPort);
}

// A fingerprint as people paste it: openssl's whole line (3.x and 1.1 spell it differently), bare
// hex, either case, with or without colons; anything else is refused.
TEST(NetworkPort, AFingerprintIsTakenInTheFormsPeoplePaste) {
  std::string lower, upper, bare;
  for (int i = 0; i < 32; ++i) {
    lower += (i ? ":" : "") + std::string("5d");
    upper += (i ? ":" : "") + std::string("5D");
    bare += "5d";
  }
  for (const std::string& pasted : {"sha256 Fingerprint=" + upper, "SHA256 Fingerprint=" + upper,
                                    "SHA256:" + lower, lower, bare, "  " + upper + "\n"})
    EXPECT_EQ(serial::NormalFingerprint(pasted), "sha256:" + upper) << pasted;
  for (const std::string& bad : {"md5:" + bare, "sha1 Fingerprint=" + upper, bare.substr(2),
                                 bare + "5d", std::string("sha256:"), "sha256:" + bare + "x"})
    EXPECT_FALSE(serial::NormalFingerprint(bad)) << bad;
}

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
  };
  for (const auto& k : cases) {
    ComPortServer backend(ComPortServer::Mode::Echo);  // one client at a time
    TlsFront front(k.mode, k.identity, backend.Port(), c.ca);
    const std::string what = k.reason.empty() ? k.identity.cert : k.reason;
    const auto start = std::chrono::steady_clock::now();
    try {
      auto line = serial::OpenNetworkLine(TlsFixture::Port(front, k.host, k.options), {}, kShort);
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

// The system's roots verify a server when the port names no CA (here the test's CA stands for
// them, as SSL_CERT_FILE points OpenSSL at it); a plain RFC 2217 server is no TLS server, and a
// TLS server no plain one.
TEST(TlsLine, SystemRootsAndAServerWithoutTls) {
  TlsFixture f;
  TlsFront front(TlsFront::Mode::Forward, f.certs.server, f.backend.Port());
  ::setenv("SSL_CERT_FILE", f.certs.ca.c_str(), 1);
  EXPECT_NO_THROW(serial::OpenNetworkLine(TlsFixture::Port(front, "localhost"), {}, kShort));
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
    serial::OpenNetworkLine(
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
    serial::OpenNetworkLine(*serial::ParseNetworkPort(plain), {}, kShort);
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
    auto line = serial::OpenNetworkLine(port, {}, kShort);
    uint8_t buffer[512];
    size_t read = 0;
    const long before = ResidentKiB();
    long most = before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      const auto asked = std::chrono::steady_clock::now();
      const auto ready = line->WaitReadable(20'000, serial::kNoCancel);
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
      if (ready == serial::Line::Readiness::Ready) {
        const serial::IoResult got = line->Read(buffer);
        if (got.moved()) read += got.bytes;
      }
      most = std::max(most, ResidentKiB());
    }
    EXPECT_GT(read, 100'000u);  // it did flood
// The sanitizers hold freed memory back or shadow it: no figure under them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(most - before, 16 * 1024) << "KiB grown while " << read << " bytes were read";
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
      serial::OpenNetworkLine(port, {}, kShort);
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
      {"libc.so.6", {"libc.so.6 has no ASN1_STRING_get0_data (OpenSSL 3."}},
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
  auto line = serial::OpenNetworkLine(TlsFixture::Port(*front, "127.0.0.1", Options(f.certs.ca)),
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
    auto line = serial::OpenNetworkLine(TlsFixture::Port(front, "127.0.0.1", Options(f.certs.ca)),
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
  EXPECT_THROW(serial::OpenNetworkLine(
                   TlsFixture::Port(stalled, "127.0.0.1", Options(f.certs.ca)), {},
                   {.connectMs = 5000, .negotiateMs = 60'000, .settingMs = 3000}, cancel.fds[0]),
               serial::OpenCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  raise.join();
}

}  // namespace
