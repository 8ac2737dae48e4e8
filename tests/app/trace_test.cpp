// The traffic trace in the window: what went over a real pty and what the window made of it.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "radio_fixture.hpp"
#include "trace_memory.hpp"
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

TEST(TrafficTrace, ShowsWhatWentOverTheLineSinceStartUpAndRecordsWhileOpen) {
  PtyRadio radio;
  WindowHarness w(PortEnvironment(radio.path()));
  w.Show();
  w->Button1->click();
  w->Button7->click();  // before the trace window exists: remembered, not yet formatted
  ASSERT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
  EXPECT_FALSE(w->AnswerTimer->Enabled());  // answered: no "no answer" to come
  EXPECT_EQ(w->TrafficTrace(), nullptr);
  EXPECT_EQ(w->TraceRecord().Size(), 3u);

  w->TrafficTraceItem->trigger();
  TraceWindow* trace = w->TrafficTrace();
  ASSERT_NE(trace, nullptr);
  EXPECT_TRUE(trace->isVisible());
  EXPECT_EQ(trace->windowTitle(), QStringLiteral("通信记录"));
  w->Button1->click();  // close
  w->Button1->click();  // open again
  w->Button7->click();
  ASSERT_TRUE(WaitFor([&] { return trace->Lines().size() >= 7; }));
  const QString opened =
      QStringLiteral("--  端口已打开 %1 9600 8 None 1").arg(QString::fromStdString(radio.path()));
  EXPECT_EQ(Untimed(trace->Lines()),
            (QStringList{opened, QStringLiteral("TX  55 AA 03 24 00 00 27  读取工作信道"),
                         QStringLiteral("RX  55 AA 03 24 01 00 28  工作信道 1"),
                         QStringLiteral("--  端口已关闭"), opened,
                         QStringLiteral("TX  55 AA 03 24 00 00 27  读取工作信道"),
                         QStringLiteral("RX  55 AA 03 24 01 00 28  工作信道 1")}));
  trace->clear_->click();

  // Paused, nothing is added; the language switch reaches the trace and its meanings.
  trace->pause_->click();
  w->Button7->click();
  ASSERT_TRUE(WaitFor([&] { return w->Edit1->text() == "1"; }));
  Pump(100);
  EXPECT_TRUE(trace->Lines().isEmpty());
  trace->pause_->click();
  w->English1Click(nullptr);
  EXPECT_EQ(trace->pause_->text(), "Pause");
  EXPECT_EQ(w->TrafficTraceItem->text(), QStringLiteral("Traffic Trace…"));
  w->Button23->click();
  ASSERT_TRUE(WaitFor([&] { return trace->Lines().size() >= 2; }));
  EXPECT_TRUE(Untimed(trace->Lines()).last().startsWith("RX  55 AA 03 53 04 00 5A  Power level 4"))
      << trace->Lines().last().toStdString();

  // Save As writes what the window shows, dated, as UTF-8; a closed trace window keeps recording.
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                     ("trace-" + std::to_string(::getpid()) + ".txt");
  w.nextFile = QString::fromStdString(file.string());
  trace->saveAs_->click();
  std::ifstream in(file, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each line after its date, which the window leaves out.
  const QStringList savedLines = QString::fromUtf8(saved).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(savedLines.size(), trace->Lines().size());
  for (qsizetype i = 0; i < savedLines.size(); ++i) {
    EXPECT_TRUE(QDate::fromString(savedLines[i].left(10), Qt::ISODate).isValid())
        << savedLines[i].toStdString();
    EXPECT_EQ(savedLines[i].mid(11), trace->Lines()[i]);
  }
  EXPECT_TRUE(saved.ends_with('\n'));
  std::filesystem::remove(file);
  trace->close();
  w->Button7->click();
  EXPECT_TRUE(WaitFor([&] { return trace->Lines().size() >= 4; }));
  w->TrafficTraceItem->trigger();
  EXPECT_TRUE(trace->isVisible());
  trace->clear_->click();
  EXPECT_TRUE(trace->Lines().isEmpty());
  EXPECT_TRUE(w.messages.empty());
  EXPECT_TRUE(w.errors.empty());
}

// The memory keeps the newest entries only, oldest first.
TEST(TrafficTrace, TheMemoryKeepsTheNewestEntries) {
  TraceMemory memory;
  for (int i = 0; i < static_cast<int>(TraceMemory::kEntries) + 5; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    memory.RecordPackage(TraceMemory::Kind::Sent, std::span(&b, 1), false, false);
  }
  memory.RecordEvent(QStringLiteral("last"));
  ASSERT_EQ(memory.Size(), TraceMemory::kEntries);
  std::vector<int> firsts;
  memory.ForEach([&](const TraceMemory::Entry& e) {
    if (!e.bytes.empty()) firsts.push_back(e.bytes[0]);
  });
  EXPECT_EQ(firsts.front(), 6);  // entries 0 to 5 made room
  EXPECT_EQ(firsts.back(), (TraceMemory::kEntries + 4) % 256);
  EXPECT_EQ(memory.Last().event, "last");
}

}  // namespace

// The trace window goes beside the main window where there is room, else below it, and over its
// lower part when nothing else is left, at its whole width (a narrower one cut off the meaning
// of each line); never over its menu bar, never larger than the screen's available area.
TEST(TrafficTrace, OpensBesideTheWindowNeverOverItsMenuNorLargerThanTheScreen) {
  const QSize trace(648, 450);
  const struct {
    QRect available, main;
    QRect placed;
  } cases[] = {
      // Room to the right; room to the left; room below.
      {{0, 0, 1920, 1080}, {320, 118, 709, 558}, {1037, 118, 648, 450}},
      {{0, 0, 1920, 1080}, {1200, 118, 709, 558}, {544, 118, 648, 450}},
      {{0, 0, 1024, 1400}, {0, 0, 709, 558}, {0, 566, 648, 450}},
      // Too little room for its width beside the window and for its height below: over the
      // window's lower part, as wide as it wants (1024 x 600 with the window at the corner;
      // 1280 x 800 with it at its designed place).
      {{0, 0, 1024, 600}, {0, 0, 709, 558}, {0, 150, 648, 450}},
      {{0, 0, 1280, 800}, {320, 118, 709, 558}, {320, 350, 648, 450}},
      // A screen lower than the trace window: shorter, below the menu bar.
      {{0, 0, 853, 400}, {0, 0, 709, 400}, {0, 25, 648, 375}},
  };
  for (const auto& c : cases) {
    const int menuBottom = c.main.top() + 24;
    const QRect placed = PlaceBeside(trace, c.main, menuBottom, c.available);
    EXPECT_EQ(placed, c.placed) << c.available.width() << "x" << c.available.height();
    EXPECT_TRUE(c.available.contains(placed));
    if (placed.intersects(c.main)) {
      EXPECT_GT(placed.top(), menuBottom);
    }
  }
}
