// The traffic trace: what went over the line and what the window made of it. Recording begins
// when the trace window is first opened; until then nothing is formatted on the serial path.
#include <QTime>

#include "form.hpp"
#include "trace_window.hpp"

namespace {

protocol::TraceLanguage TraceLanguageOf(int languageIndex) {
  return languageIndex == 1   ? protocol::TraceLanguage::Traditional
         : languageIndex == 2 ? protocol::TraceLanguage::English
                              : protocol::TraceLanguage::Simplified;
}

QString Now() {
  return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

}  // namespace

void TForm1::ShowTrafficTrace(QObject*) {
  if (trace_ == nullptr) {
    trace_ = new TraceWindow(
        this,
        [this] { return seams_.chooseSaveFile(QStringLiteral("*.txt (*.txt);;所有文件 (*)")); },
        [this](const QString& file) {
          ShowErrorBox(ExtraText(ExtraKey::txtTraceWriteFailed, LanguageIndex).arg(file));
        });
    trace_->ApplyLanguage(LanguageIndex);
    trace_->move(frameGeometry().topRight() + QPoint(8, 0));  // beside the main window
  }
  trace_->show();
  trace_->raise();
}

void TForm1::TracePackage(protocol::Direction direction, const uint8_t* bytes, int length,
                          bool ignored) {
  if (trace_ == nullptr || trace_->Paused() || length <= 0) return;
  const std::span<const uint8_t> package(bytes, static_cast<size_t>(length));
  QString line = Now() +
                 (direction == protocol::Direction::Sent ? QStringLiteral("  TX  ")
                                                         : QStringLiteral("  RX  ")) +
                 QString::fromStdString(protocol::HexBytes(package)) + QStringLiteral("  ") +
                 QString::fromStdString(protocol::DescribePackage(
                     package, direction, TraceLanguageOf(LanguageIndex), RssiMode));
  if (ignored) line += QLatin1Char(' ') + ExtraText(ExtraKey::txtTraceIgnored, LanguageIndex);
  trace_->Add(line);
}

void TForm1::TraceEvent(const QString& text) {
  if (trace_ == nullptr || trace_->Paused()) return;
  trace_->Add(Now() + QStringLiteral("  --  ") + text);
}
