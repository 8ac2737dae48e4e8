// The RFC 2217 line against a server of our own that misbehaves on demand (on 127.0.0.1 at a
// port the system chose, stopped with its test).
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
#include "network_lines.hpp"
#include "serial/errors.hpp"
#include "serial/failing_reads.hpp"
#include "serial/network.hpp"
#include "telnet.hpp"
#include "test_directory.hpp"
#include "tls_openssl.hpp"
#include "tls_server.hpp"

namespace {

// Waits until the server's next bytes arrive and lets the line take them (a notification, a flow
// command: no data comes of them).
void TakeArrived(serial::Line& line) {
  ASSERT_EQ(line.WaitReadable(5'000'000, serial::kNoCancel), serial::Line::Readiness::Ready);
  uint8_t buf[64];
  EXPECT_EQ(line.Read(buf).kind, serial::IoResult::Kind::Again);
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
      serial::OpenRfc2217Line(PortOf(server), settings, kShort);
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
    serial::OpenRfc2217Line(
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
  auto line = serial::OpenRfc2217Line(PortOf(server), settings, kShort);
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
  auto line = serial::OpenRfc2217Line(PortOf(server), serial::LineSettings{}, kShort);
  const auto frame = Bytes("55 AA 03 24 00 00 27");
  ASSERT_EQ(line->Write(frame).bytes, frame.size());
  bool hungUp = false;
  const auto got = ReadData(*line, frame.size(), hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_LT(got.size(), frame.size());
  EXPECT_EQ(line->Name(), "the connection to " + PortOf(server).Text());
}

TEST(Rfc2217Line, ASettingOrFlowControlTheServerKeepsIsNamed) {
  serial::LineSettings odd;
  odd.parity = serial::TParity::ptOddParity;
  {
    ComPortServer server(ComPortServer::Mode::NoParity);
    try {
      serial::OpenRfc2217Line(PortOf(server), odd, kShort);
      ADD_FAILURE() << "opened at a parity the server cannot set";
    } catch (const serial::SettingRefused& e) {
      EXPECT_EQ(e.reason(), "requested odd, the server set none");
      EXPECT_EQ(e.requested(), "odd");
    }
  }
  ComPortServer server(ComPortServer::Mode::KeepsFlowControl);
  try {
    serial::OpenRfc2217Line(PortOf(server), serial::LineSettings{}, kShort);
    ADD_FAILURE() << "opened a port that keeps hardware flow control";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.reason(), "the server keeps hardware (RTS/CTS) flow control");
  }
}

// Bytes that Write counted as taken reach the server, however long the socket was full.
TEST(Rfc2217Line, BytesReportedWrittenAreSentOnceTheServerReadsAgain) {
  ComPortServer server(ComPortServer::Mode::Sink);
  auto line = serial::OpenRfc2217Line(PortOf(server), serial::LineSettings{}, kShort);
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

}  // namespace
