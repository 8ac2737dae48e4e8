// The radio client: exchanges against the simulated radio, answers that do not fit, retries, the
// scan over line settings, and a port that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bytes.hpp"
#include "memory_line.hpp"
#include "radio/client.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "serial/loop.hpp"

namespace {

using radio::Client;

std::shared_ptr<serial::Backend> PortAt(const std::string& name) {
  return serial::PortBackend([name](int) { return name; });
}

std::array<uint8_t, 4> Bcd(const char* hex) {
  const auto b = Bytes(hex);
  return {b[0], b[1], b[2], b[3]};
}

TEST(Client, EveryExchangeAgainstTheSimulatedRadio) {
  auto backend = std::make_shared<MemoryLineBackend>();
  Client c(backend, 1);
  c.Open(radio::LineOf(9600, 0));
  c.Detect();
  EXPECT_EQ(c.ReadAirRate(), 9600);
  EXPECT_EQ(c.ReadChannel(), 1);
  EXPECT_EQ(c.ReadPower(), 4);
  c.SetChannel(200);
  EXPECT_EQ(c.ReadChannel(), 200);
  c.SetPower(2);
  EXPECT_EQ(c.ReadPower(), 2);
  c.SetAirRate(protocol::AirRateCode::r19200);
  EXPECT_EQ(c.ReadAirRate(), 19200);
  c.SetWorkMode(false);
  c.SetFrameHead(0xA5);
  c.Command(protocol::RequestCode::cmdTrimUpFine);
  c.CommandTrimCoarse(false);
  const auto tx = Bcd("43 39 25 00"), rx = Bcd("45 00 00 00");
  c.WriteFrequency(32, tx, rx);
  const auto read = c.ReadFrequency(32);
  EXPECT_EQ(HexOf({read.begin(), read.end()}), "43 39 25 00 45 00 00 00");
  c.Close();  // the in-memory line hands the radio's state back at close
  const sim::RadioState radio = backend->Radio();
  EXPECT_EQ(radio.workMode, 0x22);
  EXPECT_EQ(radio.frameHead, 0xA5);
  EXPECT_EQ(radio.trim, 1 - 10);

  // The radio moves to 19200 Even after its answer; the client follows and confirms.
  c.Open(radio::LineOf(9600, 0));
  c.SetSerialRate(4, 2);
  EXPECT_EQ(c.Baud(), 19200);
  EXPECT_EQ(c.Settings().parity, serial::TParity::ptEvenParity);
  EXPECT_EQ(c.ReadChannel(), 200);
  c.Close();
  EXPECT_EQ(backend->Radio().line, (sim::LineConfig{19200, 8, 'E', 1}));
}

TEST(Client, AWriteAcceptsEitherAnswerThatRadiosGive) {
  sim::RadioState acking = sim::RadioState::Default();
  acking.writeAnswerIsAck = true;
  auto backend = std::make_shared<MemoryLineBackend>(acking);
  Client c(backend, 1);
  c.Open(radio::LineOf(9600, 0));
  c.WriteFrequency(1, Bcd("43 00 00 00"), Bcd("43 50 00 00"));
  const auto stored = backend->Radio().table[0];
  EXPECT_EQ(HexOf({stored.begin(), stored.end()}), "43 00 00 00 43 50 00 00");
}

// A peer on a line in memory that answers each request with the given packages, in order of
// requests.
class HandPeer {
 public:
  explicit HandPeer(std::vector<std::vector<uint8_t>> answers) : answers_(std::move(answers)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~HandPeer() {
    stop_ = true;
    thread_.join();
  }
  std::string port() const { return end_.Port(); }
  int Requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      if (!end_.WaitReadable(10'000)) continue;
      uint8_t buffer[256];
      if (end_.Read(buffer) == 0) continue;
      const size_t n = static_cast<size_t>(requests_++);
      if (n < answers_.size() && !answers_[n].empty()) end_.Write(answers_[n]);
    }
  }
  serial::LoopEnd end_{"hand-peer-" + std::to_string(++count_)};
  static inline std::atomic<int> count_{0};
  std::vector<std::vector<uint8_t>> answers_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Client, FramesThatDoNotAnswerTheRequestAreSkipped) {
  // Noise (one with a length no frame has), a broken frame, an acknowledgement, channel 2's
  // frequency, then channel 1's.
  std::vector<uint8_t> answer = Bytes(
      "00 13 55 55 AA 03 24 07 00 2D 55 AA FF 55 AA 02 20 00 22 "
      "55 AA 0B 59 02 43 39 25 00 43 39 25 00 01 A8 "
      "55 AA 0B 59 01 43 39 25 00 44 00 00 00 01 4A");
  HandPeer peer({answer});
  Client c(PortAt(peer.port()), 1, {.timeoutMs = 2000, .retries = 0});
  std::vector<std::string> skipped;
  c.SetTrace([&](const radio::TraceEntry& e) {
    if (e.kind == radio::TraceEntry::Kind::Skipped)
      skipped.push_back(HexOf({e.bytes.begin(), e.bytes.end()}));
  });
  c.Open(radio::LineOf(9600, 0));
  const auto bytes = c.ReadFrequency(1);
  EXPECT_EQ(HexOf({bytes.begin(), bytes.end()}), "43 39 25 00 44 00 00 00");
  // Every byte before channel 1's answer was skipped, however the line cut it into reads.
  std::string all;
  for (const std::string& part : skipped) all += (all.empty() ? "" : " ") + part;
  EXPECT_EQ(all,
            "00 13 55 55 AA 03 24 07 00 2D 55 AA FF 55 AA 02 20 00 22 "
            "55 AA 0B 59 02 43 39 25 00 43 39 25 00 01 A8");
}

TEST(Client, AnUnansweredRequestIsSentAgainThenFails) {
  // The first two attempts go unanswered; the third is answered.
  HandPeer answered({{}, {}, Bytes("55 AA 03 24 09 00 30")});
  Client c(PortAt(answered.port()), 1, {.timeoutMs = 300, .retries = 2});
  c.Open(radio::LineOf(9600, 0));
  EXPECT_EQ(c.ReadChannel(), 9);
  EXPECT_EQ(answered.Requests(), 3);

  HandPeer silent({});
  Client d(PortAt(silent.port()), 1, {.timeoutMs = 50, .retries = 1});
  d.Open(radio::LineOf(9600, 0));
  EXPECT_THROW(d.ReadChannel(), radio::NoAnswer);
  EXPECT_TRUE(WaitUntil([&] { return silent.Requests() == 2; }));
}

TEST(Client, AScanFindsTheRadioWhereParityMatters) {
  sim::RadioState radio = sim::RadioState::Default();
  radio.line = {19200, 8, 'E', 1};
  auto backend = std::make_shared<MemoryLineBackend>(radio);
  Client c(backend, 1, {.timeoutMs = 100, .retries = 0});
  std::vector<std::string> tried;
  // A margin wider than the program's 40 ms: a loaded test machine may be slow to answer.
  const auto found = radio::Scan(c, radio::LineOf(9600, 0), 200, [&](const radio::ScanStep& s) {
    if (!s.answered)
      tried.push_back(
          std::to_string(serial::BaudValue(s.settings.baud)) +
          radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(s.settings.parity))]);
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, radio::LineOf(19200, 2));
  EXPECT_TRUE(c.IsOpen());
  // The given settings first, then the table in order without them again.
  ASSERT_EQ(tried.size(), 15u);
  EXPECT_EQ(tried[0], "9600none");
  EXPECT_EQ(tried[1], "1200none");
  EXPECT_EQ(tried[10], "9600odd");
  EXPECT_EQ(tried[14], "19200even");

  // Nothing answers: every combination once, and the port is left closed.
  sim::RadioState deaf = sim::RadioState::Default();
  deaf.line.baud = 57600;
  Client d(std::make_shared<MemoryLineBackend>(deaf), 1);
  int steps = 0;
  EXPECT_FALSE(
      radio::Scan(d, radio::LineOf(38400, 2), 20, [&](const radio::ScanStep&) { ++steps; }));
  EXPECT_EQ(steps, 18);
  EXPECT_FALSE(d.IsOpen());
}

}  // namespace
