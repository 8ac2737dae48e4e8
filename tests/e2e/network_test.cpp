// The window with radios behind ser2net on loopback: a network COM entry opens off the window's
// thread, reads, detects over RFC 2217 (each step's settings go to the server), refuses a detect
// over raw TCP, and shows the port closed when the server stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "loopback.hpp"
#include "process.hpp"
#include "serial/network.hpp"
#include "serial/posix_tty.hpp"
#include "test_directory.hpp"
#include "window_fixture.hpp"

namespace {

// The window's ports as given, opened as the program opens them: network lines or ttys.
FormEnvironment NetworkEnvironment(std::vector<serial::PortEntry> ports) {
  FormEnvironment env;
  env.ports = std::move(ports);
  const auto nameOf = [ports = env.ports](int n) { return serial::DevicePathOf(ports, n); };
  env.backend = std::make_shared<serial::NetworkAwareBackend>(
      nameOf, std::make_shared<serial::PosixTtyBackend>(nameOf));
  return env;
}

TEST(EndToEndNetwork, TheWindowThroughSer2net) {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  sim::RadioState at38400 = sim::RadioState::Default();
  at38400.line.baud = 38400;
  PtyRadio radio(at38400);
  PtyRadio rawRadio;  // 9600, its server's setting
  const TestDirectory dir("radioset-e2e-net");
  const int telnetPort = FreeLoopbackPort(), rawPort = FreeLoopbackPort();
  std::ofstream(dir.Path("ser2net.yaml"))
      << Ser2netConnection("radio", true, telnetPort, radio.path(), "9600n81")
      << Ser2netConnection("raw", false, rawPort, rawRadio.path(), "9600n81");
  ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", dir.Path("ser2net.yaml")});
  ASSERT_TRUE(WaitUntil([&] { return AcceptsOnLoopback(telnetPort) && AcceptsOnLoopback(rawPort); },
                        10000));

  WindowHarness w(
      NetworkEnvironment({{40, "COM40", "rfc2217://127.0.0.1:" + std::to_string(telnetPort)},
                          {41, "COM41", "tcp://127.0.0.1:" + std::to_string(rawPort)}}));
  w.Show();

  // The open returns at once; the port is open when the connection is.
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  EXPECT_EQ(w->Button1->text(), QStringLiteral("关闭"));

  // The scan from 9600 None: each step reopens at its settings over the same kind of port, and
  // its detect request waits for the open. The radio answers at 38400 (a pty has no parity).
  w->Button2->click();
  w->Timer1->SetInterval(24 * 3600 * 1000);  // the steps are driven here
  for (int step = 0; step < 18 && !w->RadioFound; ++step) {
    w->Timer1Timer(w->Timer1);
    ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
    WaitFor([&] { return w->RadioFound; }, 300);
  }
  EXPECT_TRUE(w->RadioFound);
  EXPECT_EQ(w->ComboBox2->currentText(), "38400");
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));

  // Raw TCP keeps its server's settings: no scan.
  SetItemIndex(w->ComboBox1, 1);
  w->ComboBox1Change(w->ComboBox1);
  SetItemIndex(w->ComboBox2, 3);  // 9600, as the server is set
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  w->Button2->click();
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0],
            QStringLiteral("原始 TCP 端口保持其服务器的线路设置；检测电台请用 rfc2217://"));
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));

  // The server stops: the connection is gone, as an unplugged adapter is.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(10000));
  EXPECT_TRUE(WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("端口已断开"));
  EXPECT_TRUE(w.errors.empty());
}

// A network port that will not open says why, and the window's thread never waited for it.
TEST(EndToEndNetwork, APortNobodyListensOnIsRefusedWithItsReason) {
  WindowHarness w(NetworkEnvironment(
      {{40, "COM40", "rfc2217://127.0.0.1:" + std::to_string(FreeLoopbackPort())}}));
  w.Show();
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return !w.messages.empty(); }));
  EXPECT_EQ(w.messages[0], "错误类型: Cannot open COM port");
  ASSERT_EQ(w.details.size(), 1u);
  EXPECT_TRUE(w.details[0].contains("Connection refused")) << w.details[0].toStdString();
  EXPECT_FALSE(w->YbCommDevice1->Active());
  EXPECT_EQ(w->Button1->text(), QStringLiteral("打开"));
}

}  // namespace
