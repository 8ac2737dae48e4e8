// The radio client: exchanges against the simulated radio, answers that do not fit, retries, the
// scan over line settings, and a port that goes away.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "com_port_server.hpp"
#include "memory_line.hpp"
#include "radio/client.hpp"
#include "radio_fixture.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"
#include "serial/tty_posix.hpp"

namespace {

using radio::Client;

std::shared_ptr<serial::Backend> TtyAt(const std::string& path) {
  return std::make_shared<serial::PosixTtyBackend>([path](int) { return path; });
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
  Client c(std::make_shared<MemoryLineBackend>(acking), 1);
  c.Open(radio::LineOf(9600, 0));
  c.WriteFrequency(1, Bcd("43 00 00 00"), Bcd("43 00 00 00"));
}

// A peer on a pty that answers each request with the given packages, in order of requests.
class HandPeer {
 public:
  explicit HandPeer(std::vector<std::vector<uint8_t>> answers) : answers_(std::move(answers)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~HandPeer() {
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return host_.slavePath(); }
  int Requests() const { return requests_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{host_.master(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      uint8_t buffer[256];
      if (::read(host_.master(), buffer, sizeof buffer) <= 0) continue;
      const size_t n = static_cast<size_t>(requests_++);
      if (n < answers_.size() && !answers_[n].empty()) [[maybe_unused]]
        auto w = ::write(host_.master(), answers_[n].data(), answers_[n].size());
    }
  }
  sim::PtyHost host_;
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
  Client c(TtyAt(peer.path()), 1, {.timeoutMs = 2000, .retries = 0});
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
  Client c(TtyAt(answered.path()), 1, {.timeoutMs = 300, .retries = 2});
  c.Open(radio::LineOf(9600, 0));
  EXPECT_EQ(c.ReadChannel(), 9);
  EXPECT_EQ(answered.Requests(), 3);

  HandPeer silent({});
  Client d(TtyAt(silent.path()), 1, {.timeoutMs = 50, .retries = 1});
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

// A radio that answers after a step's window on a pseudo-terminal (whose rate changes do not
// garble what is already on its way): the late answer is not credited to the step it arrives in,
// and the radio is found at its rate (a pty keeps no parity, so any parity of that rate answers).
TEST(Client, AScanNamesWhereASlowRadioIsNotWhereItsAnswerArrived) {
  struct Case {
    int latencyMs, baud;
  };
  for (const Case c : {Case{0, 38400}, Case{150, 9600}, Case{60, 19200}, Case{300, 2400}}) {
    sim::RadioState state = sim::RadioState::Default();
    state.line.baud = c.baud;
    PtyRadio radio(state, {.latencyMs = c.latencyMs});
    Client client(TtyAt(radio.path()), 1, {.timeoutMs = 100, .retries = 0});
    const auto found = radio::Scan(client, radio::LineOf(9600, 0), 40);
    ASSERT_TRUE(found) << c.latencyMs << " ms at " << c.baud;
    EXPECT_EQ(serial::BaudValue(found->baud), c.baud) << c.latencyMs << " ms";
  }
}

TEST(Client, APulledPlugIsReportedAsALostPort) {
  PtyRadio radio;
  Client c(TtyAt(radio.path()), 1);
  c.Open(radio::LineOf(9600, 0));
  EXPECT_EQ(c.ReadChannel(), 1);
  radio.PullPlug();
  EXPECT_THROW(c.ReadChannel(), radio::PortLost);
}

// A line that says it would take bytes and takes none (a COM port whose writes time out, a
// driver that fails them with a code outside the lost-port list).
class TakesNothing : public serial::Backend {
  class Line : public serial::Line {
   public:
    serial::IoResult Read(std::span<uint8_t>) override { return serial::IoResult::Again(); }
    serial::IoResult Write(std::span<const uint8_t>) override { return serial::IoResult::Again(); }
    int OutputQueued() const override { return 0; }
    Readiness WaitWritable(int, serial::CancelHandle) override { return Readiness::Ready; }
    Readiness WaitReadable(int64_t, serial::CancelHandle) override { return Readiness::Timeout; }
    Ready Wait(bool forWriting, int, serial::CancelHandle) override {
      return {.readable = false, .writable = forWriting, .woken = false, .failed = false};
    }
    uint32_t SampleEvents() override { return 0; }
    bool NeedsPeriodicSampling() const override { return false; }
    void DiscardOutput() override {}
  };

 public:
  std::unique_ptr<serial::Line> Open(int, const serial::LineSettings&) override {
    return std::make_unique<Line>();
  }
};

std::shared_ptr<serial::Backend> NetworkAt(const std::string& url, serial::CancelHandle cancel) {
  return std::make_shared<serial::NetworkAwareBackend>([url](int) { return url; }, nullptr,
                                                       serial::NetworkTimeouts{}, cancel);
}

// A line that takes no byte for the stall time is lost, whatever its waits say; the cancel ends
// the wait at once.
TEST(Client, AStalledLineIsLostAndTheCancelEndsItsWait) {
  ComPortServer suspended(ComPortServer::Mode::SuspendForGood);
  int cancel[2];
  ASSERT_EQ(::pipe(cancel), 0);
  const std::shared_ptr<serial::Backend> stalled[] = {std::make_shared<TakesNothing>(),
                                                      NetworkAt(suspended.Url(), cancel[0])};
  for (const auto& backend : stalled) {
    Client c(backend, 1);
    c.Open(radio::LineOf(9600, 0));
    try {
      c.Detect();
      ADD_FAILURE() << "a stalled line took a request";
    } catch (const radio::PortLost& e) {
      EXPECT_NE(std::string(e.what()).find("takes no data"), std::string::npos) << e.what();
    }
    c.SetCancel(cancel[0]);
    std::thread raise([&] {
      ::poll(nullptr, 0, 50);
      EXPECT_EQ(::write(cancel[1], "x", 1), 1);
    });
    EXPECT_THROW(c.Detect(), radio::Cancelled);
    raise.join();
    char drained;
    ASSERT_EQ(::read(cancel[0], &drained, 1), 1);
  }
  ::close(cancel[0]);
  ::close(cancel[1]);
}

// A server whose line cannot carry parity: the scan skips those steps and says which.
TEST(Client, AScanSkipsTheSettingsTheServerCannotMake) {
  ComPortServer server(ComPortServer::Mode::NoParity);
  Client c(NetworkAt(server.Url(), serial::kNoCancel), 1, {.timeoutMs = 10, .retries = 0});
  std::vector<std::string> refused;
  int tried = 0;
  const auto found = radio::Scan(c, radio::LineOf(9600, 0), 10, [&](const radio::ScanStep& s) {
    if (!s.refused.empty())
      refused.push_back(s.refused);
    else if (!s.answered)
      ++tried;
  });
  EXPECT_FALSE(found);  // no radio behind the server
  EXPECT_EQ(tried, 18);
  EXPECT_EQ(refused.size(), 12u);  // odd and even at each of the six rates
  EXPECT_EQ(refused.front(), "odd");
}

}  // namespace
