// The port list follows adapters plugged in and pulled while the window runs (Linux: the device
// folder watched).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "serial/door.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Adapters plugged in and pulled while the window runs, in a sysfs and a device folder of the
// test's own; each "adapter" is a link to a real pseudo-terminal, so it can be opened too.
TEST(PortList, FollowsAdaptersKeepsTheChosenOneAndLeavesAnOpenPortAlone) {
  sim::PtyHost pty;
  const fs::path root =
      fs::path(::testing::TempDir()) / ("radioset-plug-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path sys = root / "sys", dev = root / "dev";
  fs::create_directories(sys);
  fs::create_directories(dev);
  const auto plug = [&](const char* name) {
    fs::create_directory(sys / name);
    fs::create_symlink(pty.slavePath(), dev / name);
  };
  const auto pull = [&](const char* name) {
    fs::remove(dev / name);
    fs::remove(sys / name);
  };
  plug("ttyUSB0");
  FormEnvironment env;
  env.portSource = serial::PortSource{sys, dev};
  env.portOverrides = "COM9=" + pty.slavePath();  // stays in the list throughout
  std::ostringstream warnings;
  env.ports = serial::ListSystemPorts(*env.portSource, env.portOverrides, warnings);
  env.backend = serial::PortBackend([&](int n) {
    return n == 9 ? pty.slavePath()
                  : (dev / fs::path(serial::DefaultDevicePath(n)).filename()).string();
  });
  WindowHarness w(std::move(env));
  w.Show();
  const auto items = [&] {
    QStringList list;
    for (int i = 0; i < w->ComboBox1->count(); ++i) list << w->ComboBox1->itemText(i);
    return list;
  };
  ASSERT_EQ(items(), (QStringList{"COM9", "COM33"}));
  w->ComboBox1->setCurrentIndex(1);
  emit w->ComboBox1->activated(1);
  w->Button1->click();
  ASSERT_TRUE(w->YbCommDevice1->Active());

  plug("ttyUSB1");
  EXPECT_TRUE(WaitFor([&] {
    return items() == QStringList{"COM9", "COM33", "COM34"};
  })) << items().join(",").toStdString();
  EXPECT_EQ(w->ComboBox1->currentText(), "COM33");
  EXPECT_EQ(w->ComboBox1->toolTip(), QString::fromStdString((dev / "ttyUSB0").string()));
  pull("ttyUSB1");
  EXPECT_TRUE(WaitFor([&] { return items() == QStringList{"COM9", "COM33"}; }));
  EXPECT_TRUE(w->YbCommDevice1->Active());  // the open port was never touched
  EXPECT_EQ(w->Button1->text(), QStringLiteral("关闭"));

  w->Button1->click();
  pull("ttyUSB0");  // the chosen adapter goes: its name stays in the box
  EXPECT_TRUE(WaitFor([&] { return items() == QStringList{"COM9"}; }));
  EXPECT_EQ(w->ComboBox1->currentText(), "COM33");
  plug("ttyUSB0");  // and comes back chosen
  EXPECT_TRUE(WaitFor([&] { return items() == QStringList{"COM9", "COM33"}; }));
  EXPECT_EQ(ItemIndex(w->ComboBox1), 1);
  w->Button1->click();
  EXPECT_TRUE(w->YbCommDevice1->Active());
  EXPECT_TRUE(w.messages.empty());
  fs::remove_all(root);
}

}  // namespace
