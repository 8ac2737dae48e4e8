// The window on a Windows COM port. Under Wine the port is a pseudo-terminal of the Linux
// radioset-sim (a radio at 9600 8N1, shared with the other tests of the radio, which may have
// changed its channel and table), which scripts/test-windows maps and names in
// RADIOSET_TEST_PORT; without it the test skips.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>

#include "test_directory.hpp"
#include "trace_window.hpp"
#include "window_fixture.hpp"

namespace {

bool IsFrequency(const QString& text) {
  static const QRegularExpression kForm(QStringLiteral("^\\d{3}\\.\\d{5}$"));
  return kForm.match(text).hasMatch();
}

TEST(WindowOnComPort, DetectsReadsSixteenChannelsAndKeepsThemInAFile) {
  const char* port = std::getenv("RADIOSET_TEST_PORT");
  if (port == nullptr) GTEST_SKIP() << "no radio (RADIOSET_TEST_PORT)";
  WindowHarness w(PortEnvironment(port));
  w.Show();
  w->Button1->click();
  ASSERT_TRUE(w->YbCommDevice1->Active())
      << (w.messages.empty() ? "" : w.messages[0].toStdString());
  w->Button2->click();
  ASSERT_TRUE(WaitFor([&] { return w->RadioFound && !w->Timer1->Enabled(); }, 10000));
  EXPECT_EQ(w->Memo1->Lines().back(), QStringLiteral("检测到电台"));

  w->Button5->click();
  EXPECT_TRUE(WaitFor([&] { return w->ComboBox7->currentText() == "9600bps"; }));
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return !w->Edit1->text().isEmpty() && !w->Edit4->text().isEmpty(); }));
  w->Button23->click();
  EXPECT_TRUE(WaitFor([&] { return !w->ComboBox10->currentText().isEmpty(); }));

  w->Button13->click();
  ASSERT_TRUE(WaitFor([&] { return w->ReadChannelCursor == 17; }, 10000));
  QStringList read;
  for (int n = 1; n <= 16; ++n) {
    for (bool tx : {true, false}) {
      read << w->FrequencyEdit(tx, n)->text();
      EXPECT_TRUE(IsFrequency(read.back())) << n << ": " << read.back().toStdString();
    }
  }

  TestDirectory dir("window-com");
  const QString file = QString::fromStdWString((dir.path() / L"频率表.ini").wstring());
  w.nextFile = file;
  w->N5->trigger();
  ASSERT_TRUE(QFile::exists(file));
  for (int n = 1; n <= 16; ++n) {
    w->FrequencyEdit(true, n)->clear();
    w->FrequencyEdit(false, n)->clear();
  }
  w.nextFile = file;
  w->N6->trigger();
  QStringList loaded;
  for (int n = 1; n <= 16; ++n)
    loaded << w->FrequencyEdit(true, n)->text() << w->FrequencyEdit(false, n)->text();
  EXPECT_EQ(loaded, read);
  // The file holds the sixteen channels read: the load names the others, which it lacks.
  EXPECT_EQ(w.messages,
            std::vector<QString>{file + QStringLiteral(" 中缺少这些信道，已填入 000000：TX 17-32; "
                                                       "RX 17-32")});
  EXPECT_TRUE(w.errors.empty()) << (w.errors.empty() ? "" : w.errors[0].toStdString());
}

// The window on radios behind ser2net over Winsock, plain RFC 2217 and inside TLS (Schannel,
// verified against the test's CA), as scripts/test-windows names them; the trace tells the open.
TEST(WindowOnNetworkPort, ReadsThroughRfc2217AndTls) {
  const auto given = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string plain = given("RADIOSET_TEST_NETWORK_PORT"),
                    tls = given("RADIOSET_TEST_TLS_PORT");
  if (plain.empty() || tls.empty()) GTEST_SKIP() << "no ser2net (RADIOSET_TEST_NETWORK_PORT)";
  for (const std::string& port : {plain, tls + "?ca=" + given("RADIOSET_TEST_TLS_CA")}) {
    WindowHarness w(PortEnvironment(port));
    w.Show();
    w->Button1->click();
    ASSERT_TRUE(WaitFor([&] { return w->YbCommDevice1->Active(); }, 10000))
        << port << ": " << (w.messages.empty() ? "" : w.messages.back().toStdString());
    w->Button7->click();
    EXPECT_TRUE(WaitFor([&] { return !w->Edit1->text().isEmpty(); })) << port;
    w->TrafficTraceItem->trigger();
    ASSERT_NE(w->TrafficTrace(), nullptr);
    EXPECT_TRUE(w->TrafficTrace()->Lines().join('\n').contains(QStringLiteral("读取工作信道")))
        << port;
    EXPECT_TRUE(w.errors.empty()) << port;
  }
}

}  // namespace
