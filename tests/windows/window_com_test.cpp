// The window on a Windows COM port. Under Wine the port is a pseudo-terminal of the Linux
// radioset-sim (a radio at 9600 8N1, channel 1, 433 MHz and 25 kHz steps), which
// scripts/test-windows maps and names in RADIOSET_TEST_PORT; without it the test skips.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <filesystem>

#include "test_directory.hpp"
#include "window_fixture.hpp"

namespace {

QString Frequency(int n) {
  const uint32_t tens = 43300000u + 2500u * static_cast<uint32_t>(n - 1);
  return QString::asprintf("%03u.%05u", tens / 100000, tens % 100000);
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
  EXPECT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
  w->Button23->click();
  EXPECT_TRUE(WaitFor([&] { return !w->ComboBox10->currentText().isEmpty(); }));

  w->Button13->click();
  ASSERT_TRUE(WaitFor([&] { return w->ReadChannelCursor == 17; }, 10000));
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(w->FrequencyEdit(true, n)->text(), Frequency(n)) << n;
    EXPECT_EQ(w->FrequencyEdit(false, n)->text(), Frequency(n)) << n;
  }

  TestDirectory dir("window-com");
  const QString file = QString::fromStdWString((dir.path() / L"频率表.ini").wstring());
  w.nextFile = file;
  w->N5->trigger();
  ASSERT_TRUE(QFile::exists(file));
  for (int n = 1; n <= 16; ++n) w->FrequencyEdit(true, n)->clear();
  w.nextFile = file;
  w->N6->trigger();
  for (int n = 1; n <= 16; ++n) EXPECT_EQ(w->FrequencyEdit(true, n)->text(), Frequency(n)) << n;
  EXPECT_TRUE(w.messages.empty()) << (w.messages.empty() ? "" : w.messages[0].toStdString());
  EXPECT_TRUE(w.errors.empty()) << (w.errors.empty() ? "" : w.errors[0].toStdString());
}

}  // namespace
