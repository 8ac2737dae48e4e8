// The port list follows Windows' word that devices came or went. Wine sends no WM_DEVICECHANGE
// when a port appears, so the test sends the system's own message as Windows does: to a top-level
// window (through Qt's window procedure, a port's arrival and removal with their header) and to
// the thread's queue (a change of the device tree, which carries nothing), where Qt hands both to
// the native event filters. The ports that "come" and "go" are RADIOSET_PORTS' form; the rest is
// the system's list (SetupAPI).
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <dbt.h>

#include <QWidget>
#include <algorithm>
#include <sstream>

#include "port_watcher.hpp"
#include "window_fixture.hpp"

namespace {

bool Has(const std::vector<serial::PortEntry>& ports, int number) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const serial::PortEntry& p) { return p.number == number; });
}

TEST(PortWatcherOnWindows, ADeviceChangeListsThePortsAgain) {
  EnsureApplication();
  QWidget window;
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  const auto hwnd = reinterpret_cast<HWND>(window.winId());
  const auto tellWindow = [&](WPARAM what) {
    DEV_BROADCAST_HDR header{sizeof header, DBT_DEVTYP_PORT, 0};
    ::SendMessageW(hwnd, WM_DEVICECHANGE, what, reinterpret_cast<LPARAM>(&header));
  };
  std::ostringstream warnings;
  const auto source = serial::PortSource::System();
  std::vector<std::vector<serial::PortEntry>> lists;
  PortWatcher watcher(nullptr, source, "", serial::ListSystemPorts(source, "", warnings),
                      [&](std::vector<serial::PortEntry> ports) { lists.push_back(ports); });
  watcher.SetOverrides("COM42=\\\\.\\COM5");  // an adapter plugged in
  tellWindow(DBT_DEVICEARRIVAL);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 1; }));
  EXPECT_TRUE(Has(lists[0], 42));
  watcher.SetOverrides("");  // and pulled
  tellWindow(DBT_DEVICEREMOVECOMPLETE);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 2; }));
  EXPECT_FALSE(Has(lists[1], 42));
  // A message of another kind (a query before a change) lists nothing.
  watcher.SetOverrides("COM43=\\\\.\\COM5");
  tellWindow(DBT_QUERYCHANGECONFIG);
  Pump(600);
  EXPECT_EQ(lists.size(), 2u);
  // The device tree changed, told to the thread.
  ASSERT_TRUE(
      ::PostThreadMessageW(::GetCurrentThreadId(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0));
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 3; }));
  EXPECT_TRUE(Has(lists[2], 43));
}

}  // namespace
