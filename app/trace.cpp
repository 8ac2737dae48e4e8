// The traffic trace: what went over the line and what the window made of it. Every package and
// port event is remembered raw from start-up (TraceMemory); lines are formatted only for the
// trace window, which shows what was remembered when it is first opened.
#include <QDateTime>
#include <QMenuBar>
#include <QScreen>

#include "form.hpp"
#include "trace_window.hpp"

namespace {

QDateTime LocalTime(std::chrono::system_clock::time_point t) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

QString TimeText(std::chrono::system_clock::time_point t) {
  return LocalTime(t).time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

}  // namespace

QString TForm1::TraceLine(const TraceMemory::Entry& e) const {
  if (e.kind == TraceMemory::Kind::Event)
    return TimeText(e.time) + QStringLiteral("  --  ") + e.event;
  const auto direction =
      e.kind == TraceMemory::Kind::Sent ? protocol::Direction::Sent : protocol::Direction::Received;
  QString line = TimeText(e.time) +
                 (direction == protocol::Direction::Sent ? QStringLiteral("  TX  ")
                                                         : QStringLiteral("  RX  ")) +
                 QString::fromStdString(protocol::HexBytes(e.bytes)) + QStringLiteral("  ") +
                 QString::fromStdString(protocol::DescribePackage(
                     e.bytes, direction, protocol::LanguageOfIndex(LanguageIndex), e.rssi));
  if (e.ignored) line += QLatin1Char(' ') + ExtraText(ExtraKey::txtTraceIgnored, LanguageIndex);
  return line;
}

void TForm1::ShowTrafficTrace(QObject*) {
  if (trace_ == nullptr) {
    trace_ = new TraceWindow(
        this,
        [this] { return seams_.chooseSaveFile(QStringLiteral("*.txt (*.txt);;所有文件 (*)")); },
        [this](const QString& file) {
          ShowErrorBox(ExtraText(ExtraKey::txtTraceWriteFailed, LanguageIndex).arg(file));
        });
    trace_->ApplyLanguage(LanguageIndex);
    traceMemory_.ForEach([this](const TraceMemory::Entry& e) {
      trace_->Add(TraceLine(e), LocalTime(e.time).date());
    });
    trace_->show();
    // Beside the main window, inside the screen, its menu bar left free: placed once shown, when
    // its frame is known.
    if (const QScreen* s = screen()) {
      const QSize frame = trace_->frameGeometry().size() - trace_->size();
      const int menuBottom = menuBar()->mapToGlobal(QPoint(0, menuBar()->height() - 1)).y();
      const QRect placed = PlaceBeside(trace_->frameGeometry().size(), frameGeometry(), menuBottom,
                                       s->availableGeometry());
      trace_->resize(placed.size() - frame);
      trace_->move(placed.topLeft());
    }
  }
  trace_->show();
  trace_->raise();
}

void TForm1::TracePackage(protocol::Direction direction, const uint8_t* bytes, int length,
                          bool ignored) {
  if (length <= 0) return;
  traceMemory_.RecordPackage(direction == protocol::Direction::Sent ? TraceMemory::Kind::Sent
                                                                    : TraceMemory::Kind::Received,
                             std::span<const uint8_t>(bytes, static_cast<size_t>(length)), ignored,
                             RssiMode);
  ShowLastTraced();
}

void TForm1::TraceEvent(const QString& text) {
  traceMemory_.RecordEvent(text);
  ShowLastTraced();
}

void TForm1::ShowLastTraced() {
  if (trace_ == nullptr || trace_->Paused()) return;
  const TraceMemory::Entry& last = traceMemory_.Last();
  trace_->Add(TraceLine(last), LocalTime(last.time).date());
}
