// The port list follows Windows' word that devices came or went. Wine sends no WM_DEVICECHANGE
// when a port appears, so the test posts the system's own message to the window's thread, where
// Qt's event dispatcher hands it to the native event filter as Windows' would; the ports that
// "come" and "go" are RADIOSET_PORTS' form, the rest is the system's list (SetupAPI).
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <dbt.h>

#include <algorithm>
#include <sstream>

#include "port_watcher.hpp"
#include "window_fixture.hpp"

namespace {

bool Has(const std::vector<serial::PortEntry>& ports, int number) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const serial::PortEntry& p) { return p.number == number; });
}

void Tell(WPARAM what) {
  ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_DEVICECHANGE, what, 0));
}

TEST(PortWatcherOnWindows, ADeviceChangeListsThePortsAgain) {
  EnsureApplication();
  std::ostringstream warnings;
  const auto source = serial::PortSource::System();
  std::vector<std::vector<serial::PortEntry>> lists;
  PortWatcher watcher(nullptr, source, "", serial::ListSystemPorts(source, "", warnings),
                      [&](std::vector<serial::PortEntry> ports) { lists.push_back(ports); });
  watcher.SetOverrides("COM42=\\\\.\\COM5");  // an adapter plugged in
  Tell(DBT_DEVICEARRIVAL);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 1; }));
  EXPECT_TRUE(Has(lists[0], 42));
  watcher.SetOverrides("");  // and pulled
  Tell(DBT_DEVICEREMOVECOMPLETE);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 2; }));
  EXPECT_FALSE(Has(lists[1], 42));
  // A message of another kind (a query before a change) lists nothing.
  watcher.SetOverrides("COM43=\\\\.\\COM5");
  Tell(DBT_QUERYCHANGECONFIG);
  Pump(600);
  EXPECT_EQ(lists.size(), 2u);
  // Several in a row: the list follows once they are over.
  for (int i = 0; i < 5; ++i) Tell(DBT_DEVNODES_CHANGED);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 3; }));
  EXPECT_TRUE(Has(lists[2], 43));
  Pump(600);
  EXPECT_EQ(lists.size(), 3u);
}

}  // namespace
