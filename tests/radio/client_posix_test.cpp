// The radio client on what only POSIX has here: a real pseudo-terminal (its hang-up, a rate
// change that does not garble what is on its way), a pipe as the cancel, the tests' RFC 2217
// server.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "com_port_server.hpp"
#include "radio/client.hpp"
#include "radio_fixture.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "serial/network.hpp"
#include "serial/system_ports.hpp"

namespace {

using radio::Client;

std::shared_ptr<serial::Backend> TtyAt(const std::string& path) {
  return serial::SystemDevices([path](int) { return path; });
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
  return std::make_shared<serial::NamedPortBackend>([url](int) { return url; }, nullptr,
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
