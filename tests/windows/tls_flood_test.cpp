// A TLS server that sends without pause after the handshake, met by the Windows build: the line
// keeps a bounded amount of it, so the program does not grow, and every wait keeps its deadline.
// The server is the tests' TLS front in its flood mode, which scripts/test-windows starts and
// names in RADIOSET_TEST_TLS_FLOOD_PORT (with its CA in RADIOSET_TEST_TLS_CA).
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "flood.hpp"
#include "serial/network.hpp"

namespace {

std::string Given(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// The process's working set, in KiB.
long WorkingSetKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

TEST(WindowsTls, AFloodingServerNeitherGrowsTheProgramNorStretchesAWait) {
  const std::string url = Given("RADIOSET_TEST_TLS_FLOOD_PORT");
  if (url.empty()) GTEST_SKIP() << "no flooding server (RADIOSET_TEST_TLS_FLOOD_PORT)";
  std::optional<serial::NetworkPort> port = serial::ParseNetworkPort(url);
  ASSERT_TRUE(port);
  port->options.ca = Given("RADIOSET_TEST_TLS_CA");
  ASSERT_FALSE(port->setsLineSettings) << url;  // a raw TCP server inside TLS
  auto line = serial::OpenRawTcpLine(*port);
  const FloodReading flood = ReadFlood(*line, WorkingSetKiB);
  EXPECT_GT(flood.read, 100'000u);  // it did flood
  EXPECT_LT(flood.most - flood.before, 16 * 1024)
      << "KiB grown while " << flood.read << " bytes were read";
  std::printf("flood under Wine: %zu bytes read in 1.5 s, working set %ld KiB, at most %ld more\n",
              flood.read, flood.before, flood.most - flood.before);
}

}  // namespace
