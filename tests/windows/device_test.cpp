// The window's serial device on a Windows COM port: its I/O thread waits through the COM line, as
// on Linux through a tty. Under Wine the ports are pseudo-terminals of the Linux radioset-sim
// (see comm_test.cpp); without them the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comm_windows.hpp"
#include "device_harness.hpp"
#include "protocol/decode.hpp"
#include "protocol/frame.hpp"
#include "serial/ports.hpp"

namespace {

using namespace std::chrono_literals;

std::string Port(const char* variable) {
  const char* port = std::getenv(variable);
  return port != nullptr ? port : "";
}

// A COM port opened as a network port would be: on a thread of the device's own.
class InBackground : public serial::Backend {
 public:
  std::unique_ptr<serial::Line> Open(int portNo, const serial::LineSettings& s) override {
    return com_.Open(portNo, s);
  }
  bool OpensAtOnce(int) const override { return false; }

 private:
  serial::WindowsCommBackend com_{[](int n) { return serial::DevicePathOf({}, n); }};
};

std::vector<uint8_t> Request(int (*build)(protocol::TxFrameBuffer&)) {
  protocol::TxFrameBuffer tx{};
  const int n = build(tx);
  return {tx.begin(), tx.begin() + n};
}

// Opened in the background, two requests queued at once: both go out in order, and the
// answers come back as packages cut at the quiet gap.
TEST(WindowsDevice, QueuedRequestsAndTheirAnswersInPackages) {
  const std::string port = Port("RADIOSET_TEST_PORT");
  if (port.empty()) GTEST_SKIP() << "no radio (RADIOSET_TEST_PORT)";
  DeviceHarness h(std::make_shared<InBackground>());
  h.device.SetPortNo(serial::PortNumberOf(port));
  bool opened = false;
  h.device.OpenInBackground([&](std::exception_ptr error) { opened = error == nullptr; });
  ASSERT_TRUE(h.RunUntil([&] { return opened; }, 10s));
  ASSERT_TRUE(h.device.Active());
  for (const auto& request :
       {Request(protocol::BuildReadChannel), Request(protocol::BuildReadPower)})
    ASSERT_EQ(h.device.WritePackage(request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
  std::vector<uint8_t> answers;
  ASSERT_TRUE(h.RunUntil(
      [&] {
        for (auto p = h.Read(); !p.empty(); p = h.Read())
          answers.insert(answers.end(), p.begin(), p.end());
        return answers.size() >= 14;
      },
      10s));
  ASSERT_EQ(answers.size(), 14u);
  EXPECT_TRUE(std::holds_alternative<protocol::answer::Channel>(
      protocol::Decode(std::span(answers).first(7))));
  EXPECT_TRUE(std::holds_alternative<protocol::answer::Power>(
      protocol::Decode(std::span(answers).subspan(7, 7))));
  EXPECT_GE(h.PackagesNotified(), 1);
  h.device.SetActive(false);
}

// The radio's line closes after six answers, as an adapter pulled: the device says so once and
// is closed from then on.
TEST(WindowsDevice, APulledPlugIsALostPortOnce) {
  const std::string port = Port("RADIOSET_TEST_DEVICE_PULLED_PORT");
  if (port.empty()) GTEST_SKIP() << "no radio (RADIOSET_TEST_DEVICE_PULLED_PORT)";
  DeviceHarness h(std::make_shared<serial::WindowsCommBackend>(
      [](int n) { return serial::DevicePathOf({}, n); }));
  h.device.SetPortNo(serial::PortNumberOf(port));
  int lost = 0;
  h.device.SetOnLineLost([&] { ++lost; });
  h.device.SetActive(true);
  const auto detect = Request(protocol::BuildDetect);
  ASSERT_TRUE(h.RunUntil(
      [&] {
        if (h.device.Active())
          h.device.WritePackage(detect.data(), static_cast<int>(detect.size()));
        h.Read();
        return lost > 0;
      },
      20s));
  h.RunFor(200ms);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(h.device.Active());
}

}  // namespace
