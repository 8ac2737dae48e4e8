// The window with radios behind ser2net on loopback: a network COM entry opens off the window's
// thread, reads, detects over RFC 2217 (each step's settings go to the server), refuses a detect
// over raw TCP, and shows the port closed when the server stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "as_user.hpp"
#include "bytes.hpp"
#include "com_port_server.hpp"
#include "loopback.hpp"
#include "network_ports.hpp"
#include "process.hpp"
#include "radio_fixture.hpp"
#include "serial/network.hpp"
#include "serial/ports.hpp"
#include "serial/system_ports.hpp"
#include "test_directory.hpp"
#include "tls_server.hpp"
#include "window_fixture.hpp"

namespace {

// The window's ports as given, opened as the program opens them: network lines or ttys.
FormEnvironment NetworkEnvironment(std::vector<serial::PortEntry> ports) {
  return FormEnvironment::ForPorts(std::move(ports));
}

// 检测电台 from 9600 None, its steps driven here: each reopens at its settings over the same kind
// of port, and its detect request waits for the open. The radio answers at 38400 (a pty has no
// parity); then a channel read.
void DetectAt38400AndRead(WindowHarness& w) {
  w->Button2->click();
  w->Timer1->SetInterval(24 * 3600 * 1000);
  for (int step = 0; step < 18 && !w->RadioFound; ++step) {
    w->Timer1Timer(w->Timer1);
    ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
    WaitFor([&] { return w->RadioFound; }, 300);
  }
  EXPECT_TRUE(w->RadioFound);
  EXPECT_EQ(w->ComboBox2->currentText(), "38400");
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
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

  // The scan over RFC 2217: each step's settings go to the server.
  DetectAt38400AndRead(w);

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
  // Nor is the radio's serial rate changed over it: the port could not follow (the read below
  // still finds the radio at the server's rate).
  SetItemIndex(w->ComboBox6, 4);
  SetItemIndex(w->ComboBox8, 0);
  w->Button4->click();
  ASSERT_EQ(w.messages.size(), 2u);
  EXPECT_TRUE(w.messages[1].startsWith(
      QStringLiteral("原始 TCP 端口保持其服务器的线路设置，端口无法跟随电台改用新的串口速率")))
      << w.messages[1].toStdString();
  EXPECT_TRUE(w.messages[1].contains(QStringLiteral("通过 rfc2217:// 修改")));
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));

  // The server stops: the connection is gone, as an unplugged adapter is.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(10000));
  EXPECT_TRUE(WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("端口已断开"));
  EXPECT_TRUE(w.errors.empty());
}

// A TLS port through ser2net: its tool tip says how the server is verified; a self-signed server
// is refused with a question that shows its certificate; answered no, nothing is pinned; answered
// yes, the fingerprint is saved with the entry, shown in the dialog, and the port opens, detects
// and reads.
TEST(EndToEndNetwork, AnUntrustedTlsServerIsPinnedOnlyOnAnExplicitYes) {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  sim::RadioState at38400 = sim::RadioState::Default();
  at38400.line.baud = 38400;
  PtyRadio radio(at38400);
  const TestDirectory dir("radioset-e2e-tls");
  const TestCertificates certs(dir.path());
  const int port = FreeLoopbackPort();
  std::ofstream(dir.Path("ser2net.yaml"))
      << Ser2netOverTls(Ser2netConnection("radio", true, port, radio.path(), "9600n81"),
                        certs.selfSigned.cert, certs.selfSigned.key);
  ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", dir.Path("ser2net.yaml")});
  ASSERT_TRUE(WaitUntil([&] { return AcceptsOnLoopback(port); }, 10000));
  const std::string url = "rfc2217+tls://127.0.0.1:" + std::to_string(port);
  FormEnvironment env = NetworkEnvironment({{40, "COM40", url}});
  env.settingsFile = dir.path() / "radioset" / "radioset.conf";
  env.savedPorts = "COM40=" + url;
  WindowHarness w(std::move(env));
  w.Show();
  EXPECT_TRUE(w->ComboBox1->toolTip().contains(QStringLiteral("系统信任的根证书")))
      << w->ComboBox1->toolTip().toStdString();

  const QString pin = QString::fromStdString(FingerprintOf(certs.selfSigned.cert));
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return !w.questions.empty(); }));
  EXPECT_TRUE(w.questions[0].contains(pin)) << w.questions[0].toStdString();
  EXPECT_TRUE(w.questions[0].contains(QStringLiteral("不受信任"))) << w.questions[0].toStdString();
  EXPECT_FALSE(w->YbCommDevice1->Active());
  EXPECT_EQ(w->Button1->text(), QStringLiteral("打开"));
  EXPECT_EQ(serial::DevicePathOf(w->Ports(), 40), url);

  w.answer = true;
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  EXPECT_EQ(w.questions.size(), 2u);
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(serial::DevicePathOf(w->Ports(), 40), url + "?fingerprint=" + pin.toStdString());
  EXPECT_TRUE(w->ComboBox1->toolTip().contains(QStringLiteral("只信任指纹为 ") + pin));
  EXPECT_TRUE(WaitFor([&] {
    std::ifstream in(dir.path() / "radioset" / "radioset.conf");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.find(pin.toStdString()) != std::string::npos;
  }));

  // Detect over the TLS connection: each step's settings go to the server; then a read.
  DetectAt38400AndRead(w);

  w->NetworkPortsItem->trigger();
  auto* dialog = w->findChild<NetworkPortsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->table_->item(0, 1)->text().contains(QStringLiteral("?fingerprint=") + pin));
  EXPECT_TRUE(dialog->table_->item(0, 1)->toolTip().contains(pin));
  dialog->reject();

  // The server stops: the TLS connection is gone, as an unplugged adapter is.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(10000));
  EXPECT_TRUE(WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("端口已断开"));
  EXPECT_TRUE(w.errors.empty());
}

// A port whose client key is encrypted: the window asks for its passphrase in a password box and
// keeps it in memory only; a closed box opens nothing and says nothing more, a wrong passphrase
// is forgotten and the failure shown, the right one opens the port.
TEST(EndToEndNetwork, AnEncryptedClientKeysPassphraseIsAskedForNotSaved) {
  const TestDirectory dir("radioset-e2e-keypass");
  const TestCertificates certs(dir.path());
  ComPortServer backend(ComPortServer::Mode::Echo);
  TlsFront front(TlsFront::Mode::RequireClient, certs.server, backend.Port(), certs.ca);
  serial::NetworkPort port =
      *serial::ParseNetworkPort("rfc2217+tls://127.0.0.1:" + std::to_string(front.Port()));
  port.options.ca = certs.ca;
  port.options.cert = certs.client.cert;
  port.options.key = certs.encryptedClientKey;
  const std::string url = port.Url();
  FormEnvironment env = NetworkEnvironment({{40, "COM40", url}});
  env.settingsFile = dir.path() / "radioset" / "radioset.conf";
  WindowHarness w(std::move(env));
  w.Show();

  w->Button1->click();  // the box closed
  ASSERT_TRUE(WaitFor([&] { return w.secretQuestions.size() == 1; }));
  EXPECT_TRUE(w.secretQuestions[0].contains(QStringLiteral("COM40 的客户端私钥已加密")))
      << w.secretQuestions[0].toStdString();
  EXPECT_TRUE(WaitFor([&] { return w->Button1->text() == QStringLiteral("打开"); }));
  EXPECT_FALSE(w->YbCommDevice1->Active());
  EXPECT_TRUE(w.messages.empty());

  w.secret = QStringLiteral("not it");
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w.messages.size() == 1; }));
  EXPECT_EQ(w.secretQuestions.size(), 2u);
  EXPECT_TRUE(w.details[0].contains(QStringLiteral("口令不能打开密钥文件")))
      << w.details[0].toStdString();
  EXPECT_EQ(serial::KeptPassphrase(url), "");

  w.secret = QString::fromUtf8(TestCertificates::kKeyPassphrase);
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  EXPECT_EQ(w.secretQuestions.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "radioset" / "radioset.conf"));
  w->Button1->click();
  serial::KeepPassphrase(url, {});
}

// An entry of RADIOSET_PORTS is not saved here: its untrusted server is not offered for pinning,
// and the box says, in the window's language, why and what to add to the entry.
TEST(EndToEndNetwork, AnUntrustedServerOfTheEnvironmentIsExplainedNotPinned) {
  const TestDirectory dir("radioset-e2e-tls-env");
  const TestCertificates certs(dir.path());
  ComPortServer backend(ComPortServer::Mode::Echo);
  TlsFront front(TlsFront::Mode::Forward, certs.selfSigned, backend.Port());
  const std::string url = "rfc2217+tls://127.0.0.1:" + std::to_string(front.Port());
  FormEnvironment env = NetworkEnvironment({{41, "COM41", url}});
  env.portOverrides = "COM41=" + url;
  WindowHarness w(std::move(env));
  w.Show();
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return !w.messages.empty(); }));
  EXPECT_TRUE(w.questions.empty());
  EXPECT_EQ(w.messages[0], "错误类型: Cannot open COM port");
  const QString pin = QString::fromStdString(FingerprintOf(certs.selfSigned.cert));
  EXPECT_TRUE(
      w.details[0].contains(QStringLiteral("（服务器证书不受信任：服务器的证书不受信任（自签名）")))
      << w.details[0].toStdString();
  // The window's advice is its own (the address's ?fingerprint=), not the command line's.
  EXPECT_FALSE(w.details[0].contains(QStringLiteral("--fingerprint")))
      << w.details[0].toStdString();
  EXPECT_TRUE(w.details[0].contains(QStringLiteral("请在该项地址后加上 ?fingerprint=") + pin))
      << w.details[0].toStdString();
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
  // The reason in the window's language, the system's words after it.
  EXPECT_TRUE(w.details[0].contains(QStringLiteral("（连接被拒绝：Connection refused）")))
      << w.details[0].toStdString();
  EXPECT_FALSE(w->YbCommDevice1->Active());
  EXPECT_EQ(w->Button1->text(), QStringLiteral("打开"));
  // 通信记录 keeps the failed open, with its reason.
  ASSERT_GT(w->TraceRecord().Size(), 0u);
  EXPECT_TRUE(w->TraceRecord().Last().event.startsWith(QStringLiteral("打开失败 ")));
  EXPECT_TRUE(w->TraceRecord().Last().event.contains("Connection refused"));
}

// While a network port connects, the button cancels the connect (its caption says so), a request
// that needs the port is refused with a text of its own, and the cancel leaves no stale status.
TEST(EndToEndNetwork, AConnectUnderWayIsCancelledByTheButton) {
  ComPortServer silent(ComPortServer::Mode::Silent);
  WindowHarness w(NetworkEnvironment({{40, "COM40", silent.Url()}}));
  w.Show();
  w->Button1->click();
  EXPECT_EQ(w->Button1->text(), QStringLiteral("取消连接"));
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("正在连接…"));
  w->Button2->click();  // 检测电台
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0], QStringLiteral("端口正在连接，请稍候"));
  w->Button1->click();
  EXPECT_EQ(w->Button1->text(), QStringLiteral("打开"));
  EXPECT_FALSE(w->YbCommDevice1->Opening());
  EXPECT_EQ(w->StatusBar1->PanelText(2), QStringLiteral("已取消连接"));
  EXPECT_EQ(w->TraceRecord().Last().event, QStringLiteral("已取消连接"));
  Pump(200);
  EXPECT_EQ(w.messages.size(), 1u);  // no late box from the connect given up
  EXPECT_TRUE(w.errors.empty());
}

// A request that gets no valid answer says so in the status bar and the trace (a server that
// takes the request and sends back only a package that is no answer); a valid answer disarms it.
TEST(EndToEndNetwork, ARequestWithoutAnAnswerSaysSo) {
  ComPortServer sink(ComPortServer::Mode::Sink);
  WindowHarness w(NetworkEnvironment({{40, "COM40", sink.Url()}}));
  w.Show();
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  w->Button7->click();  // 读取 工作信道
  EXPECT_TRUE(w->AnswerTimer->Enabled());
  sink.SendRaw(Bytes("55 AA 03 77 00 00 79"));  // an unknown answer code: dropped
  ASSERT_TRUE(WaitFor([&] { return w->StatusBar1->PanelText(2) == QStringLiteral("电台无应答"); }));
  EXPECT_EQ(w->Edit1->text(), "");  // nothing shown of the dropped package
  QStringList events;
  w->TraceRecord().ForEach([&](const TraceMemory::Entry& e) {
    if (!e.event.isEmpty()) events << e.event;
  });
  EXPECT_TRUE(events.filter(QStringLiteral("应答无效，已丢弃")).size() == 1)
      << events.join('|').toStdString();
  EXPECT_EQ(events.last(), QStringLiteral("电台无应答"));
  EXPECT_TRUE(w.messages.empty());
  // Requests the radio answers with no frame (an over-the-air change) wait for nothing.
  w->Edit5->setText("3");
  ASSERT_TRUE(w->SendAirChannelChange());
  EXPECT_FALSE(w->AnswerTimer->Enabled());
}

// Menu 工具 › 网络端口…: the dialog over a window whose list has a device (COM9) and two entries
// of RADIOSET_PORTS (COM60 a network port, shown but never saved; COM8 a device), saving into a
// settings file of its own.
struct NetworkPortsDialogBench {
  ComPortServer server{ComPortServer::Mode::Echo};
  TestDirectory dir{"radioset-e2e-saved"};
  std::filesystem::path settings = dir.path() / "radioset" / "radioset.conf";
  WindowHarness w{Environment(settings)};
  NetworkPortsDialog* dialog = nullptr;

  static FormEnvironment Environment(const std::filesystem::path& settings) {
    FormEnvironment env = FormEnvironment::ForPorts({{9, "COM9", "/dev/null"}});
    env.settingsFile = settings;
    env.portOverrides = "COM60=tcp://127.0.0.1:1,COM8=/dev/pts/88";
    env.ports = serial::OverlayPorts(env.ports, env.portOverrides, std::cerr);
    return env;
  }
  NetworkPortsDialogBench() { w.Show(); }
  NetworkPortsDialog* Open() {
    w->NetworkPortsItem->trigger();
    dialog = w->findChild<NetworkPortsDialog*>();
    return dialog;
  }
  void Fill(int row, const QString& name, const QString& url) {
    dialog->table_->item(row, 0)->setText(name);
    dialog->table_->item(row, 1)->setText(url);
  }
  QString Url() const { return QString::fromStdString(server.Url()); }
  bool SavedAre(const std::string& saved) {
    return WaitUntil(
        [&] {
          std::ostringstream warnings;
          return serial::SavedPortOverrides(settings, warnings) == saved;
        },
        5000);
  }
  // Two rows added and accepted: COM40 the test's server, COM41 a raw TCP port.
  bool AddTwoEntries() {
    if (Open() == nullptr) return false;
    dialog->AddRow();
    dialog->AddRow();
    Fill(0, "COM40", Url());
    Fill(1, "com41", "tcp://[::1]:4002");
    dialog->ok_->click();
    return WaitFor([&] { return w->findChild<NetworkPortsDialog*>() == nullptr; });
  }
};

TEST(NetworkPortsDialog, ShowsTheEnvironmentsEntriesGreyedAndTheSchemesInItsHint) {
  NetworkPortsDialogBench b;
  ASSERT_NE(b.Open(), nullptr);
  EXPECT_TRUE(b.dialog->isVisible());
  ASSERT_EQ(b.dialog->table_->rowCount(), 1);  // the environment's network entry, greyed
  EXPECT_EQ(b.dialog->table_->item(0, 0)->text(), "COM60");
  EXPECT_FALSE(b.dialog->table_->item(0, 1)->flags() & Qt::ItemIsEditable);
  // The hint names the schemes the library has, in the window's language.
  const auto labels = b.dialog->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
    return l->text().startsWith(QStringLiteral("地址：rfc2217://主机:端口（RFC 2217")) &&
           l->text().contains(QStringLiteral("TLS 加密：rfc2217+tls:// 或 tcp+tls://")) &&
           l->text().endsWith(QStringLiteral("?ca=文件\u3000?fingerprint=sha256:HEX\u3000?cert="
                                             "文件&key=文件\u3000?keypass=文件"));
  }));
  // A new row takes the first number no port has, and starts with the first scheme.
  b.dialog->AddRow();
  b.dialog->AddRow();
  ASSERT_EQ(b.dialog->table_->rowCount(), 3);
  EXPECT_EQ(b.dialog->table_->item(0, 0)->text(), "COM40");
  EXPECT_EQ(b.dialog->table_->item(1, 0)->text(), "COM41");
  EXPECT_EQ(b.dialog->table_->item(1, 1)->text(), "rfc2217://");
}

TEST(NetworkPortsDialog, AFaultyRowKeepsTheDialogOpenAndSaysWhy) {
  NetworkPortsDialogBench b;
  ASSERT_NE(b.Open(), nullptr);
  b.dialog->AddRow();
  b.dialog->AddRow();
  const struct {
    QString name0, url0, name1, url1, problem;
  } faults[] = {
      {"COM40", "rfc2217://", "COM41", "tcp://[::1]:4002", "“rfc2217://”不是网络地址"},
      {"PORT1", b.Url(), "COM41", "tcp://[::1]:4002", "“PORT1”不是端口名"},
      {"COM40", b.Url(), "com40", "tcp://[::1]:4002", "COM40 出现了两次"},
  };
  for (const auto& f : faults) {
    b.Fill(0, f.name0, f.url0);
    b.Fill(1, f.name1, f.url1);
    b.dialog->ok_->click();
    EXPECT_TRUE(b.dialog->isVisible()) << f.problem.toStdString();
    EXPECT_TRUE(b.dialog->problem_->text().startsWith(f.problem))
        << b.dialog->problem_->text().toStdString();
  }
  // What is wrong with an address is said in the window's language too.
  b.Fill(0, "COM40", "rfc2217://127.0.0.1:70000");
  b.dialog->ok_->click();
  EXPECT_TRUE(
      b.dialog->problem_->text().endsWith(QStringLiteral("（端口 70000 不在 1 到 65535 之间）")))
      << b.dialog->problem_->text().toStdString();
  // A missing port number has its own message, which goes as soon as the row is right (schemes
  // are case-insensitive), without another OK.
  b.Fill(1, "com41", "tcp://[::1]:4002");
  b.Fill(0, "COM40", "RFC2217://127.0.0.1");
  b.dialog->ok_->click();
  EXPECT_EQ(b.dialog->problem_->text(),
            QStringLiteral("“RFC2217://127.0.0.1”缺少端口号：请写 rfc2217://主机:端口"));
  b.Fill(0, "COM40", b.Url().toUpper());
  EXPECT_FALSE(b.dialog->problem_->isVisible());
}

TEST(NetworkPortsDialog, ARowThatTakesTheNumberOfAnotherPortIsWarnedOf) {
  NetworkPortsDialogBench b;
  ASSERT_NE(b.Open(), nullptr);
  b.dialog->AddRow();
  b.dialog->AddRow();
  b.Fill(0, "COM40", b.Url());
  // A number of a device of the machine, or of an entry of RADIOSET_PORTS.
  b.Fill(1, "COM9", "tcp://[::1]:4002");
  EXPECT_EQ(b.dialog->warning_->text(),
            QStringLiteral("COM9 也是本机设备 /dev/null 的编号：保存后此项将取代该设备"));
  b.Fill(1, "COM60", "tcp://[::1]:4002");
  EXPECT_TRUE(b.dialog->warning_->text().startsWith(QStringLiteral("COM60 由 RADIOSET_PORTS")));
  EXPECT_TRUE(b.dialog->table_->item(1, 0)->font().strikeOut());
  b.Fill(1, "com41", "tcp://[::1]:4002");
  EXPECT_FALSE(b.dialog->warning_->isVisible());
  EXPECT_FALSE(b.dialog->table_->item(1, 0)->font().strikeOut());
}

TEST(NetworkPortsDialog, AcceptedEntriesAreListedSavedForTheCommandLineAndOpen) {
  NetworkPortsDialogBench b;
  ASSERT_TRUE(b.AddTwoEntries());
  auto& w = b.w;
  // In the list at once, with the address in the tool tip.
  const int index = w->ComboBox1->findText("COM40");
  ASSERT_GE(index, 0);
  EXPECT_EQ(w->ComboBox1->itemData(index, Qt::ToolTipRole).toString().toStdString(),
            b.server.Url());
  EXPECT_GE(w->ComboBox1->findText("COM41"), 0);
  EXPECT_GE(w->ComboBox1->findText("COM60"), 0);
  // Saved off the window's thread, where the command line reads it; the environment's are not.
  EXPECT_TRUE(b.SavedAre("COM40=" + b.server.Url() + ",COM41=tcp://[::1]:4002"));
  const ProgramResult ports = RunProgram({RADIOSET_CLI_PROGRAM, "--json", "ports"},
                                         {"XDG_CONFIG_HOME=" + b.dir.path().string()});
  EXPECT_NE(ports.out.find(R"({"name":"COM40","path":")" + b.server.Url() + "\""),
            std::string::npos)
      << ports.out;
  // It opens as a network port.
  SetItemIndex(w->ComboBox1, index);
  w->ComboBox1Change(w->ComboBox1);
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));
  EXPECT_GT(b.server.RequestedRate(), 0u);
  EXPECT_TRUE(w.errors.empty());
  EXPECT_TRUE(w.messages.empty());
}

TEST(NetworkPortsDialog, ARemovedEntryLeavesTheListAndTheFileButNotTheOpenPort) {
  NetworkPortsDialogBench b;
  ASSERT_TRUE(b.AddTwoEntries());
  auto& w = b.w;
  ASSERT_TRUE(b.SavedAre("COM40=" + b.server.Url() + ",COM41=tcp://[::1]:4002"));
  SetItemIndex(w->ComboBox1, w->ComboBox1->findText("COM40"));
  w->ComboBox1Change(w->ComboBox1);
  w->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }));

  ASSERT_NE(b.Open(), nullptr);
  ASSERT_EQ(b.dialog->table_->rowCount(), 3);
  b.dialog->table_->setCurrentCell(0, 0);
  b.dialog->RemoveRow();
  b.dialog->table_->setCurrentCell(1, 0);  // the environment's: stays
  b.dialog->RemoveRow();
  EXPECT_EQ(b.dialog->table_->rowCount(), 2);
  b.dialog->ok_->click();
  EXPECT_TRUE(b.SavedAre("COM41=tcp://[::1]:4002"));
  EXPECT_LT(w->ComboBox1->findText("COM40"), 0);
  EXPECT_GE(w->ComboBox1->findText("COM41"), 0);
  EXPECT_TRUE(w->YbCommDevice1->Active());
  EXPECT_TRUE(w.errors.empty());
  EXPECT_TRUE(w.messages.empty());
}

// A settings file that cannot be written (its folder is not the user's) says so in a box; the
// entry still serves until the window closes, and the window never waited for the write.
TEST(EndToEndNetwork, ASavedPortThatCannotBeWrittenSaysSo) {
  if (RerunAsOrdinaryUser()) return;
  const TestDirectory dir("radioset-e2e-unsaved");
  std::filesystem::create_directories(dir.path() / "radioset");
  std::filesystem::permissions(dir.path() / "radioset", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
  FormEnvironment env = FormEnvironment::ForPorts({{9, "COM9", "/dev/null"}});
  env.settingsFile = dir.path() / "radioset" / "radioset.conf";
  WindowHarness w(std::move(env));
  w.Show();
  w->NetworkPortsItem->trigger();
  auto* dialog = w->findChild<NetworkPortsDialog*>();
  ASSERT_NE(dialog, nullptr);
  dialog->AddRow();
  dialog->table_->item(0, 1)->setText("tcp://127.0.0.1:4002");
  dialog->ok_->click();
  ASSERT_TRUE(WaitFor([&] { return !w.messages.empty(); }, 5000));
  EXPECT_EQ(w.messages[0].toStdString(),
            "不能写入 " + (dir.path() / "radioset" / "radioset.conf").string());
  EXPECT_GE(w->ComboBox1->findText("COM40"), 0);
  std::filesystem::permissions(dir.path() / "radioset", std::filesystem::perms::owner_all);
}

}  // namespace
