// Network ports: the URL forms, and the RFC 2217 line against a server of our own that misbehaves
// on demand. Every server listens on 127.0.0.1 at a port the system chose, and stops with its test.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "bytes.hpp"
#include "com_port_server.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"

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
    pollfd p{line.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    uint8_t buf[64];
    const ssize_t n = line.Read(buf);
    if (n == 0) {
      hungUp = true;
      break;
    }
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// Waits until the server's next bytes arrive and lets the line take them (a notification, a flow
// command: no data comes of them).
void TakeArrived(serial::Line& line) {
  pollfd p{line.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  uint8_t buf[64];
  EXPECT_EQ(line.Read(buf), -1);
  EXPECT_EQ(errno, EAGAIN);
}

const serial::NetworkTimeouts kShort{.connectMs = 2000, .negotiateMs = 500, .settingMs = 500};

serial::NetworkPort PortOf(const ComPortServer& server) {
  return *serial::ParseNetworkPort(server.Url());
}

TEST(Rfc2217Line, EachRefusalNamesItsReason) {
  const struct {
    ComPortServer::Mode mode;
    const char* reason;
  } cases[] = {
      {ComPortServer::Mode::Refuse, "does not speak RFC 2217"},
      {ComPortServer::Mode::Silent, "does not speak RFC 2217"},
      {ComPortServer::Mode::ClampRate, "requested 38400, the server set 9600"},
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
      EXPECT_EQ(e.device(), PortOf(server).Text());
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
  ASSERT_EQ(line->Write(frame), static_cast<ssize_t>(frame.size()));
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
  EXPECT_EQ(line->Write(more), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Data that comes with the resume is kept for the reader, who is told it is there.
  server.SendRaw(Bytes("11 22 FF FA 2C 6D FF F0"));
  ssize_t written = -1;
  for (int i = 0; i < 50 && written < 0; ++i) written = line->Write(more);
  EXPECT_EQ(written, static_cast<ssize_t>(more.size()));
  ASSERT_TRUE(line->HasBuffered());
  uint8_t kept[8];
  ASSERT_EQ(line->Read(kept), 2);
  EXPECT_EQ(HexOf({kept, kept + 2}), "11 22");
  EXPECT_EQ(HexOf(ReadData(*line, more.size(), hungUp)), HexOf(more));
}

TEST(Rfc2217Line, AConnectionDroppedMidAnswerIsAHangUp) {
  ComPortServer server(ComPortServer::Mode::DropMidAnswer);
  auto line = serial::OpenNetworkLine(PortOf(server), serial::LineSettings{}, kShort);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  ASSERT_EQ(line->Write(frame), static_cast<ssize_t>(frame.size()));
  bool hungUp = false;
  const auto got = ReadData(*line, frame.size(), hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_LT(got.size(), frame.size());
  EXPECT_EQ(line->Name(), "the connection to " + PortOf(server).Text());
}

}  // namespace
