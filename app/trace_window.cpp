#include "trace_window.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>

#include "language.hpp"

namespace {

// The system's fixed-width face; where the system lacks its family (Wine has no Courier New, and
// the face it falls back to is proportional) the first fixed-pitch family it has: the hex
// columns line up only in such a face.
QFont FixedWidthFont() {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(12);
  if (QFontInfo(mono).fixedPitch()) return mono;
  for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
    if (!family.startsWith(QLatin1Char('@')) && QFontDatabase::isFixedPitch(family)) {
      mono.setFamily(family);
      break;
    }
  }
  return mono;
}

}  // namespace

TraceWindow::TraceWindow(QWidget* owner, std::function<std::optional<QString>()> chooseFile,
                         std::function<void(const QString&)> failed)
    : QWidget(owner, Qt::Window),
      pause_(new QPushButton(this)),
      clear_(new QPushButton(this)),
      saveAs_(new QPushButton(this)),
      view_(new QPlainTextEdit(this)),
      chooseFile_(std::move(chooseFile)),
      failed_(std::move(failed)) {
  setObjectName("TraceWindow");
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setMaximumBlockCount(kMaxLines);
  view_->setFont(FixedWidthFont());
  pause_->setCheckable(true);
  connect(clear_, &QPushButton::clicked, this, [this] {
    view_->clear();
    days_.clear();
  });
  connect(saveAs_, &QPushButton::clicked, this, &TraceWindow::SaveAs);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {pause_, clear_, saveAs_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(view_);
  // Wide enough for a whole line: the time, the direction, a channel's frame of 15 bytes and its
  // meaning, about 110 characters of the face.
  constexpr int kLineCharacters = 110, kMargins = 48;
  resize(std::max(640, QFontMetrics(view_->font())
                               .horizontalAdvance(QString(kLineCharacters, QLatin1Char('0'))) +
                           kMargins),
         420);
}

// The line must hold no line break: the view would make two lines of it against one day, shifting
// the dates of those after it.
void TraceWindow::Add(const QString& line, QDate day) {
  if (Paused()) return;
  view_->appendPlainText(line);
  days_.push_back(day);
  if (days_.size() > static_cast<size_t>(kMaxLines)) days_.pop_front();  // as the view drops them
}

// Splitting an empty text would yield one empty string, so an empty view is answered apart.
QStringList TraceWindow::Lines() const {
  const QString text = view_->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TraceWindow::ApplyLanguage(int language) {
  setWindowTitle(ExtraText(ExtraKey::txtTraceTitle, language));
  pause_->setText(ExtraText(ExtraKey::txtTracePause, language));
  clear_->setText(ExtraText(ExtraKey::txtTraceClear, language));
  saveAs_->setText(ExtraText(ExtraKey::txtTraceSaveAs, language));
}

// UTF-8, one line per event as the window shows it, after its date; written whole or not at all.
void TraceWindow::SaveAs() {
  const std::optional<QString> file = chooseFile_();
  if (!file) return;
  QSaveFile out(*file);
  const QStringList lines = Lines();
  QString text;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const size_t day = static_cast<size_t>(i);
    text += (day < days_.size() ? days_[day].toString(Qt::ISODate) + QLatin1Char(' ') : QString()) +
            lines[i] + QLatin1Char('\n');
  }
  const QByteArray bytes = text.toUtf8();
  // The order counts: commit puts the new file in place, so it is reached only after every byte
  // was accepted.
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    failed_(*file);
}
