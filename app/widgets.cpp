/*
 * Adapts Qt's controls where their own behaviour does not fit the form: stepping a number in an
 * edit, bounding what is typed, drawing a group frame, capping tab height and restarting timers.
 * The controls work independently of one another. Memo sends its three ways of input through one
 * count of free characters, Room, while text the program adds goes past it. ItemIndex and
 * SetItemIndex treat a combo box's text, not just its index, as the selection.
 */
#include "widgets.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QValidator>

#include "protocol/text_to_int.hpp"

UpDown::UpDown(QWidget* parent, QLineEdit* associate, int min, int max, int position)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(position) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (bool up : {true, false}) {
    auto* arrow = new QToolButton(this);
    arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    // A click on an arrow leaves the keyboard focus where it was.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(arrow);
    connect(arrow, &QToolButton::clicked, this, [this, up] { Click(up); });
  }
  associate_->installEventFilter(this);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Click(key == Qt::Key_Up);
      // The key is used up here, so the edit does not handle it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The typed number is clamped before the step: with a range of 1 to 32, a typed 40 becomes 32, so
// up stays at 32 and down gives 31. Text that is no number steps from the last position_.
void UpDown::Click(bool up) {
  int32_t typed = 0;
  // The arrows continue from the number in the edit, as the operator sees it.
  if (protocol::TryStrToInt(associate_->text().toStdString(), typed)) {
    position_ = std::clamp<int>(typed, min_, max_);
  }
  position_ = std::clamp(position_ + (up ? 1 : -1), min_, max_);
  associate_->setText(QString::number(position_));
}

Memo::Memo(QWidget* parent, int maxLength) : QPlainTextEdit(parent), maxLength_(maxLength) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setMaximumBlockCount(kMaxLines);  // the oldest line goes first
  setTabChangesFocus(true);         // Tab moves on, as in every other control
}

QStringList Memo::Lines() const {
  const QString text = toPlainText();
  if (text.isEmpty()) return {};
  return text.split(QLatin1Char('\n'));
}

int FrameBox::FrameLineY() const {
  return fontMetrics().height() / 2;
}

void FrameBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const QString text = title();
  // Without a title the rectangle is empty and cuts nothing from the clip region, so the line runs
  // unbroken.
  const QRect titleRect(8, 0, text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + 4,
                        metrics.height());
  // An etched line, dark then light, that stops where the title stands. The style's own group
  // frame is not used: it puts its own margin for the title above the line.
  painter.setClipRegion(QRegion(rect()) - QRegion(titleRect));
  // drawRect with a thin pen covers one pixel more than the width, and the light line is shifted
  // by one. In a box 100 wide the dark line spans columns 0 to 98, the light one 1 to 99.
  const QRect line = rect().adjusted(0, FrameLineY(), -2, -2);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(line);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(line.translated(1, 1));
  // The clip leaves out the title's rectangle, so it must go before the title is drawn there.
  painter.setClipping(false);
  style()->drawItemText(&painter, titleRect, Qt::AlignCenter, palette(), isEnabled(), text,
                        QPalette::WindowText);
}

// Negative once lines added by the program pass maxLength_. The selection counts as free because
// typing replaces it: 98 characters of 100 with 5 selected leave 7.
qsizetype Memo::Room() const {
  return maxLength_ - toPlainText().size() + textCursor().selectedText().size();
}

void Memo::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Backspace, arrows and shortcuts carry no printable text, so they still work when the memo is
  // full.
  const bool inserts = newLine || (!text.isEmpty() && text.at(0).isPrint());
  if (inserts && Room() < std::max<qsizetype>(1, text.size())) return;
  QPlainTextEdit::keyPressEvent(event);
}

void Memo::inputMethodEvent(QInputMethodEvent* event) {
  const qsizetype room = Room() + event->replacementLength();
  if (event->commitString().size() <= room) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // Only the committed text is cut; the composition in progress passes on unchanged.
  QInputMethodEvent held(event->preeditString(), event->attributes());
  held.setCommitString(event->commitString().left(std::max<qsizetype>(0, room)),
                       event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&held);
}

// A paste too long is cut to the room left, and goes in as plain text.
void Memo::insertFromMimeData(const QMimeData* source) {
  const qsizetype room = Room();
  if (room <= 0 || !source->hasText()) return;
  insertPlainText(source->text().left(room));
}

namespace {

class LowTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    size.setHeight(std::min(size.height(), PageControl::kMaxTabHeight));
    return size;
  }
};

}  // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new LowTabBar(this));
}

// The order of widths fixes the index by which each panel is read and set.
StatusPanels::StatusPanels(QWidget* parent, std::initializer_list<int> widths)
    : QStatusBar(parent) {
  for (int w : widths) {
    auto* panel = new QLabel(this);
    panel->setFixedWidth(w);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    addWidget(panel);
    panels_.push_back(panel);
  }
}

WindowTimer::WindowTimer(QObject* parent, int interval, bool enabled, std::function<void()> onTimer)
    : QObject(parent) {
  timer_.setInterval(interval);
  // Qt's default coarse timer may be off by 5 %, 15 ms in 300.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, std::move(onTimer));
  if (enabled) timer_.start();
}

void WindowTimer::SetEnabled(bool enabled) {
  // Enabling a running timer does not restart its interval; YbCommDevice1Package therefore
  // switches Timer2 off and on.
  if (enabled == timer_.isActive()) return;
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

void WindowTimer::SetInterval(int ms) {
  const bool running = timer_.isActive();
  timer_.setInterval(ms);
  // A running timer counts the whole new interval from now, which SendFrame needs when AnswerTimer
  // is still running; a stopped one stays stopped.
  if (running) timer_.start();
}

namespace {

class TypedLengthValidator : public QValidator {
 public:
  TypedLengthValidator(QObject* parent, int maxLength)
      : QValidator(parent), maxLength_(maxLength) {}
  State validate(QString& input, int&) const override {
    return input.size() <= maxLength_ ? Acceptable : Invalid;
  }

 private:
  int maxLength_;
};

}  // namespace

void LimitTypedLength(QLineEdit* edit, int maxLength) {
  // QLineEdit's own maxLength also cuts texts set by the program; a validator sees typing only.
  edit->setValidator(new TypedLengthValidator(edit, maxLength));
}

// While text is typed, the current index can still point at the item chosen before, so it counts
// only if its text matches. Checking it first also keeps the right one of two items with equal
// text.
int ItemIndex(const QComboBox* box) {
  const int current = box->currentIndex();
  if (current >= 0 && box->itemText(current) == box->currentText()) return current;
  return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void SetItemIndex(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  if (index < 0 && box->isEditable()) box->setEditText(QString());
}
