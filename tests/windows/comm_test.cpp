// The radio client on a Windows COM port. Under Wine the port is a pseudo-terminal of the Linux
// radioset-sim, which scripts/test-windows maps and names in RADIOSET_TEST_PORT (a radio at
// 9600 8N1); without it the tests that need a radio skip.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "comm_windows.hpp"
#include "radio/client.hpp"
#include "serial/errors.hpp"
#include "serial/ports.hpp"

namespace {

std::string RadioPort() {
  const char* port = std::getenv("RADIOSET_TEST_PORT");
  return port != nullptr ? port : "";
}

#define NEED_RADIO() \
  if (RadioPort().empty()) GTEST_SKIP() << "no radio (RADIOSET_TEST_PORT)"

std::shared_ptr<serial::Backend> Backend() {
  return std::make_shared<serial::WindowsCommBackend>(
      [](int n) { return serial::DevicePathOf({}, n); });
}

TEST(WindowsComm, PortNamesAreTheSystemsOwn) {
  const struct {
    const char* given;
    const char* opened;
  } cases[] = {{"COM12", "\\\\.\\COM12"},
               {"com3", "\\\\.\\COM3"},
               {"\\\\.\\COM12", "\\\\.\\COM12"},
               {"COM0", "COM0"},
               {"C:\\radio", "C:\\radio"}};
  for (const auto& c : cases) EXPECT_EQ(serial::WindowsDevicePath(c.given), c.opened) << c.given;
  EXPECT_EQ(serial::DefaultDevicePath(1), "\\\\.\\COM1");
  EXPECT_EQ(serial::DefaultDevicePath(256), "\\\\.\\COM256");
  EXPECT_EQ(serial::DefaultDevicePath(257), "");
  EXPECT_EQ(serial::ResolvePort({}, "COM7"), "\\\\.\\COM7");
}

// Nothing is inherited from the port's former state: no flow control of any kind, binary, no
// abort on error, DTR and RTS on, parity checked only where there is parity.
TEST(WindowsComm, EveryDcbFieldComesFromTheLineSettings) {
  DCB dcb;
  std::memset(&dcb, 0xFF, sizeof dcb);  // what GetCommState might have said
  serial::FillDcb(dcb, {serial::TBaudRate::br19200, 7, serial::TParity::ptEvenParity,
                        serial::TStopBits::sbTwoStopBit});
  EXPECT_EQ(dcb.DCBlength, sizeof dcb);
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_TRUE(dcb.fParity);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fDsrSensitivity);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fAbortOnError);
  EXPECT_FALSE(dcb.fNull);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  serial::FillDcb(dcb, {});
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_FALSE(dcb.fParity);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
}

TEST(WindowsComm, APortThatIsNotThereSaysSo) {
  radio::Client client(Backend(), 240);
  try {
    client.Open({});
    ADD_FAILURE() << "COM240 opened";
  } catch (const serial::CommError& e) {
    EXPECT_EQ(e.device(), "\\\\.\\COM240");
    EXPECT_NE(e.reason().find("no such port"), std::string::npos) << e.reason();
  }
}

TEST(WindowsComm, TheClientSpeaksToTheRadioAndFindsItsSettings) {
  NEED_RADIO();
  const int port = serial::PortNumberOf(RadioPort());
  radio::Client client(Backend(), port, {200, 2});
  client.Open(radio::LineOf(9600, 0));
  client.Detect();
  const uint8_t channel = client.ReadChannel();
  client.SetChannel(channel == 255 ? 254 : 255);  // 0xFF on the wire, both ways
  EXPECT_EQ(client.ReadChannel(), channel == 255 ? 254 : 255);
  client.SetChannel(channel);
  const std::array<uint8_t, 8> before = client.ReadFrequency(3);
  client.WriteFrequency(3, std::span<const uint8_t, 4>(before.data(), 4),
                        std::span<const uint8_t, 4>(before.data() + 4, 4));
  EXPECT_EQ(client.ReadFrequency(3), before);
  client.Close();
  // The scan from another setting: each step sets the open port anew.
  radio::Client scanning(Backend(), port, {200, 0});
  const auto found = radio::Scan(scanning, radio::LineOf(4800, 2), 40);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(serial::BaudValue(found->baud), 9600);
}

// Wine's serial devices ignore the sharing mode, so there the second open succeeds.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsComm, ABusyPortIsRefusedWithTheSystemsReason) {
  NEED_RADIO();
  if (UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a COM port";
  const int port = serial::PortNumberOf(RadioPort());
  radio::Client first(Backend(), port);
  first.Open({});
  radio::Client second(Backend(), port);
  try {
    second.Open({});
    ADD_FAILURE() << RadioPort() << " opened twice";
  } catch (const serial::CommError& e) {
    EXPECT_NE(e.reason().find("port busy"), std::string::npos) << e.reason();
  }
}

// The console's Ctrl-C handler sets an event; every wait sees it: a pause, and a wait for an
// answer that never comes.
TEST(WindowsComm, TheCancelEndsEveryWait) {
  const HANDLE cancel = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  radio::Client idle(Backend(), 1);
  idle.SetCancel(cancel);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(idle.Pause(60000), radio::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  if (!RadioPort().empty()) {
    radio::Client client(Backend(), serial::PortNumberOf(RadioPort()), {60000, 0});
    try {
      client.Open(radio::LineOf(1200, 1));  // the radio does not answer at these settings
    } catch (const serial::CommError& e) {
      FAIL() << e.what() << ": " << e.reason();  // the system's words, should it refuse
    }
    client.SetCancel(cancel);
    EXPECT_THROW(client.Detect(), radio::Cancelled);
  }
  ::CloseHandle(cancel);
}

}  // namespace
