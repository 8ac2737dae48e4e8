// Port setup through the serial group: settings, reopen on change, and the open errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>
#include <sstream>

#include "as_user.hpp"
#include "language.hpp"
#include "radio_fixture.hpp"
#include "serial/door.hpp"
#include "serial/errors.hpp"
#include "sim/pty_host.hpp"
#include "sim/server.hpp"
#include "window_fixture.hpp"

namespace {

class PortSetup : public ::testing::Test {
 protected:
  PortSetup() : w_(PortEnvironment(pty_.slavePath())) {
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);  // the serial service speaks the system's language
    w_.Show();
  }
  ~PortSetup() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
  // The operator picks an item of a box, as with the mouse.
  static void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // The operator types one more character into a box's edit field.
  static void Type(QComboBox* box, const QString& text) {
    for (QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(box->lineEdit(), &key);
    }
  }
  int MasterRate() { return pty_.ProgramLine()->baud; }
  sim::PtyHost pty_;
  WindowHarness w_;
};

TEST_F(PortSetup, AChangeOfLineSettingOpensThePortAtTheNewSettings) {
  const struct {
    int item;
    int rate;
    int gap;
  } cases[] = {{0, 1200, 100}, {1, 2400, 100}, {2, 4800, 100},
               {3, 9600, 50},  {4, 19200, 50}, {5, 38400, 50}};
  for (const auto& c : cases) {
    Choose(w_->ComboBox2, c.item);
    EXPECT_TRUE(w_->YbCommDevice1->Active());
    EXPECT_EQ(w_->Button1->text(), "关闭");
    EXPECT_EQ(MasterRate(), c.rate);
    EXPECT_EQ(w_->YbCommDevice1->PackageInterval(), c.gap);
  }
  Choose(w_->ComboBox5, 1);
  EXPECT_EQ(pty_.ProgramLine()->stopBits, 2);
  Choose(w_->ComboBox4, 2);
  EXPECT_EQ(w_->YbCommDevice1->Parity(), serial::TParity::ptEvenParity);
  EXPECT_TRUE(w_->YbCommDevice1->Active());  // a pty opens with any parity
}

TEST_F(PortSetup, ATypedRateThatNamesNoItemKeepsTheRateItHad) {
  Choose(w_->ComboBox2, 4);
  Type(w_->ComboBox2, "x");
  EXPECT_EQ(ItemIndex(w_->ComboBox2), -1);
  EXPECT_TRUE(w_->YbCommDevice1->Active());
  EXPECT_EQ(MasterRate(), 19200);
  EXPECT_EQ(w_->YbCommDevice1->PackageInterval(), 50);
}

TEST_F(PortSetup, AnotherPortClosesAndStaysClosed) {
  w_->Button1->click();
  ASSERT_TRUE(w_->YbCommDevice1->Active());
  Choose(w_->ComboBox1, 0);
  EXPECT_FALSE(w_->YbCommDevice1->Active());
  EXPECT_EQ(w_->Button1->text(), "打开");
  EXPECT_EQ(w_->YbCommDevice1->PortNo(), 9);
  // A typed name that is no port gives port 0: the next open cannot take a device.
  Type(w_->ComboBox1, "x");
  EXPECT_EQ(w_->YbCommDevice1->PortNo(), 0);
  w_->Button1->click();
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("错误类型: 不能打开端口")});
  EXPECT_EQ(w_->Button1->text(), "打开");
}

TEST_F(PortSetup, NineDataBitsCannotBeSet) {
  Choose(w_->ComboBox3, 2);
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("错误类型: 不能设置端口参数")});
  EXPECT_FALSE(w_->YbCommDevice1->Active());
  EXPECT_EQ(w_->Button1->text(), "打开");
}

TEST_F(PortSetup, APortHeldByAnotherProgramIsRefused) {
  WindowHarness other(PortEnvironment(pty_.slavePath()));
  other->Button1->click();
  ASSERT_TRUE(other->YbCommDevice1->Active());
  w_->Button1->click();
  EXPECT_EQ(w_.messages, std::vector<QString>{QStringLiteral("错误类型: 不能打开端口")});
  EXPECT_FALSE(w_->YbCommDevice1->Active());
  // The details say which program holds it (here: this one, through the other window).
  ASSERT_EQ(w_.details.size(), 1u);
  EXPECT_TRUE(w_.details[0].contains(QString::fromStdString(pty_.slavePath())))
      << w_.details[0].toStdString();
  EXPECT_TRUE(w_.details[0].contains(QStringLiteral("（进程 %1）占用").arg(::getpid())))
      << w_.details[0].toStdString();
}

// Every kind of network failure the library names has its words in each of the window's
// languages, each its own.
TEST(PortFailureDetails, EveryNetworkFailureHasItsWordsInEachLanguage) {
  for (int language = 0; language < 3; ++language) {
    QStringList seen;
    for (const serial::NetworkFailureKind& k : serial::NetworkFailureKinds()) {
      const QString words = FailureText(k.failure, language);
      EXPECT_FALSE(words.isEmpty()) << k.name << " in language " << language;
      EXPECT_FALSE(seen.contains(words)) << k.name << ": " << words.toStdString();
      seen << words;
    }
    EXPECT_EQ(FailureText(serial::NetworkFailure::None, language), QString());
  }
}

// A network port's details are in the window's language whole: the kind of failure and the
// library's reason, the facts (a path) as they are.
TEST_F(PortSetup, ANetworkFailuresDetailsFollowTheWindowsLanguage) {
  const serial::CommError e =
      serial::CommError(serial::CommErrorCode::CannotOpen, 0, "rfc2217+tls://127.0.0.1:4001",
                        serial::Said(serial::Phrase::KeyPassphraseWrong,
                                     {serial::Said::Fact("/bench/client.key")}))
          .Because(serial::NetworkFailure::CertificateFiles);
  const serial::PortDiagnosis d = serial::Diagnose(e);
  const QString chinese = w_->OpenFailureDetail(d);
  EXPECT_TRUE(
      chinese.contains(QStringLiteral("证书或密钥文件不可用：口令不能打开密钥文件 "
                                      "/bench/client.key（已加密）")))
      << chinese.toStdString();
  EXPECT_FALSE(chinese.contains(QStringLiteral("passphrase"))) << chinese.toStdString();
  w_->LanguageIndex = 2;
  EXPECT_TRUE(w_->OpenFailureDetail(d).contains(
      QStringLiteral("a certificate or key file is not usable: the passphrase does not open the "
                     "key file /bench/client.key (encrypted)")))
      << w_->OpenFailureDetail(d).toStdString();
  // The command line's words are the English ones.
  EXPECT_EQ(e.reason(), "the passphrase does not open the key file /bench/client.key (encrypted)");
}

// The box keeps the service's words; its details say what the operator can do about them.
TEST(PortFailureDetails, AGoneDeviceAndAMissingPermission) {
  // As root the permission case runs in the child, as nobody; the rest runs here too.
  const bool ranAsAUser = RerunAsOrdinaryUser();
  struct Case {
    const char* path;
    bool needsAUser;
    const char* says;
  };
  const Case cases[] = {
      {"/dev/radioset-no-such-tty", false, "设备已不存在"},
      // Not a device: no group to join, only its owner may open it.
      {"/etc/shadow", true, "只有它的所有者（root）可以打开它"},
  };
  for (const Case& c : cases) {
    if (c.needsAUser && ranAsAUser) continue;  // root may open anything
    WindowHarness w(PortEnvironment(c.path));
    w->Button1->click();
    ASSERT_EQ(w.messages.size(), 1u) << c.path;
    EXPECT_EQ(w.messages[0], "错误类型: Cannot open COM port") << c.path;
    ASSERT_EQ(w.details.size(), 1u);
    EXPECT_TRUE(w.details[0].startsWith(QStringLiteral("设备：%1（").arg(c.path)))
        << w.details[0].toStdString();
    EXPECT_TRUE(w.details[0].contains(QString::fromUtf8(c.says))) << w.details[0].toStdString();
  }
}

// As an ordinary user, with the simulated radio keeping its end of the tty open all along: open,
// close, open again, a change of rate, and the scan's close-and-reopen steps.
TEST(PortSetupAsAUser, OpenCloseReopenRateChangeAndScan) {
  if (RerunAsOrdinaryUser()) return;
  sim::RadioState silent = sim::RadioState::Default();
  silent.line.stopBits = 2;  // never answers the program's one stop bit: the scan goes on
  PtyRadio radio(silent);
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  for (int i = 0; i < 3; ++i) w->Button1->click();  // open, close, open
  EXPECT_TRUE(w->YbCommDevice1->Active());
  SetItemIndex(w->ComboBox2, 4);
  w->ComboBox2Change(w->ComboBox2);
  EXPECT_TRUE(w->YbCommDevice1->Active());
  w->Button2->click();
  w->Timer1->SetInterval(24 * 3600 * 1000);  // the steps are driven here
  for (int i = 0; i < 4; ++i) w->Timer1Timer(w->Timer1);
  EXPECT_TRUE(w->YbCommDevice1->Active());
  EXPECT_TRUE(w.messages.empty()) << w.messages.front().toStdString();
  EXPECT_TRUE(w.errors.empty());
}

TEST_F(PortSetup, TwoClicksOpenAndClose) {
  w_->Button1->click();
  EXPECT_EQ(w_->Button1->text(), "关闭");
  w_->Button1->click();
  EXPECT_EQ(w_->Button1->text(), "打开");
  EXPECT_FALSE(w_->YbCommDevice1->Active());
}

// Where no thread can be started, the ports are read at start-up on the window's thread.
TEST(WindowStartUp, WithoutAThreadThePortsAreReadHere) {
  if (RerunWithoutNewThreads()) return;
  FormEnvironment env = FormEnvironment::ForPorts({});
  env.readPorts = [] { return PortsRead{{{9, "COM9", "/dev/null"}}, "", ""}; };
  WindowHarness w(env);
  EXPECT_EQ(w->ComboBox1->currentText(), "COM9");
  EXPECT_EQ(w->YbCommDevice1->PortNo(), 9);
  EXPECT_TRUE(w.messages.empty());
}

}  // namespace
