// The traffic trace in the window: what went over a real pty and what the window made of it.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "trace_window.hpp"
#include "window_fixture.hpp"

namespace {

// A line without its time: "TX  55 AA ...  meaning" or "--  event".
QStringList Untimed(const QStringList& lines) {
  static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
  QStringList out;
  for (QString line : lines) {
    EXPECT_TRUE(line.contains(time)) << line.toStdString();
    out << line.remove(time);
  }
  return out;
}

TEST(TrafficTrace, RecordsWhatWentOverTheLineFromTheMomentItIsOpened) {
  PtyRadio radio;
  WindowHarness w(PtyEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button7->click();  // before the trace exists: recorded nowhere
  ASSERT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
  EXPECT_EQ(w->TrafficTrace(), nullptr);

  w->TrafficTraceItem->trigger();
  TraceWindow* trace = w->TrafficTrace();
  ASSERT_NE(trace, nullptr);
  EXPECT_TRUE(trace->isVisible());
  EXPECT_EQ(trace->windowTitle(), QStringLiteral("通信记录"));
  w->Button1->click();  // close
  w->Button1->click();  // open again
  w->Button7->click();
  ASSERT_TRUE(WaitFor([&] { return trace->Lines().size() >= 4; }));
  EXPECT_EQ(Untimed(trace->Lines()),
            (QStringList{QStringLiteral("--  端口已关闭"),
                         QStringLiteral("--  端口已打开 %1 9600 8 None 1")
                             .arg(QString::fromStdString(radio.path())),
                         QStringLiteral("TX  55 AA 03 24 00 00 27  读取工作信道"),
                         QStringLiteral("RX  55 AA 03 24 01 00 28  工作信道 1")}));

  // Paused, nothing is added; the language switch reaches the trace and its meanings.
  trace->pause_->click();
  w->Button7->click();
  ASSERT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
  Pump(100);
  EXPECT_EQ(trace->Lines().size(), 4);
  trace->pause_->click();
  w->English1Click(nullptr);
  EXPECT_EQ(trace->pause_->text(), "Pause");
  EXPECT_EQ(w->TrafficTraceItem->text(), QStringLiteral("Traffic Trace…"));
  w->Button23->click();
  ASSERT_TRUE(WaitFor([&] { return trace->Lines().size() >= 6; }));
  EXPECT_TRUE(Untimed(trace->Lines()).last().startsWith("RX  55 AA 03 53 04 00 5A  Power level 4"))
      << trace->Lines().last().toStdString();

  // Save As writes what the window shows, as UTF-8; a closed trace window keeps recording.
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                     ("trace-" + std::to_string(::getpid()) + ".txt");
  w.nextFile = QString::fromStdString(file.string());
  trace->saveAs_->click();
  std::ifstream in(file, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(QString::fromUtf8(saved), trace->Lines().join('\n') + '\n');
  std::filesystem::remove(file);
  trace->close();
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return trace->Lines().size() >= 8; }));
  w->TrafficTraceItem->trigger();
  EXPECT_TRUE(trace->isVisible());
  trace->clear_->click();
  EXPECT_TRUE(trace->Lines().isEmpty());
  EXPECT_TRUE(w.messages.empty());
  EXPECT_TRUE(w.errors.empty());
}

}  // namespace
