#pragma once
// The few control kinds the layout needs that Qt does not have as such.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <functional>

// An up-down pair of arrows attached to an edit: a click, or the Up and Down keys in the edit,
// moves the edit's number by one within [min, max], without wrapping around.
class UpDown : public QWidget {
  Q_OBJECT
 public:
  UpDown(QWidget* parent, QLineEdit* associate, int min, int max, int position);
  int Max() const { return max_; }
  QLineEdit* Associate() const { return associate_; }
  void Click(bool up);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* associate_;
  int min_, max_, position_;
};

// A group box drawn as the layout was designed: its frame line runs through the middle of its
// title, half a line below the box's top, so controls placed from there down stay clear of it
// whatever the style (Qt's own styles put the line below the title).
class FrameBox : public QGroupBox {
  Q_OBJECT
 public:
  using QGroupBox::QGroupBox;
  // Where the frame line runs, from the box's top.
  int FrameLineY() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A multi-line text whose typed input stops at a maximum length. Lines added by the program are
// not cut, but only the newest kMaxLines are kept: a radio streaming RSSI adds one a byte.
class Memo : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 10000;
  Memo(QWidget* parent, int maxLength);
  void AddLine(const QString& line) { appendPlainText(line); }
  QStringList Lines() const;

 protected:
  // The operator types through keys, an input method and pastes; each is held to maxLength.
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // How many characters the operator may still add in place of the selection.
  qsizetype Room() const;
  int maxLength_;
};

// A page control whose tabs are no taller than the layout's: the CJK face's taller line would
// otherwise take the bottom rows of the page area.
class PageControl : public QTabWidget {
  Q_OBJECT
 public:
  // Low enough that the page area holds the frequency groups whole under every style (the
  // Windows style's page frame is 5 pixels to Fusion's 2).
  static constexpr int kMaxTabHeight = 23;
  explicit PageControl(QWidget* parent);
};

// A status bar of fixed-width panels.
class StatusPanels : public QStatusBar {
  Q_OBJECT
 public:
  StatusPanels(QWidget* parent, std::initializer_list<int> widths);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QString PanelText(int i) const { return panels_.at(static_cast<size_t>(i))->text(); }
  void SetPanelText(int i, const QString& text) {
    panels_.at(static_cast<size_t>(i))->setText(text);
  }
  int PanelWidth(int i) const { return panels_.at(static_cast<size_t>(i))->width(); }

 private:
  std::vector<QLabel*> panels_;
};

// A window timer: Enabled and Interval as the form sets them; a new interval restarts an
// enabled timer. Ticks come on the window's thread; a late tick is not made up.
class WindowTimer : public QObject {
  Q_OBJECT
 public:
  WindowTimer(QObject* parent, int interval, bool enabled, std::function<void()> onTimer);
  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool enabled);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);

 private:
  QTimer timer_;
};

// Bounds what the operator types into an edit; a text set by the program is not bounded.
void LimitTypedLength(QLineEdit* edit, int maxLength);

// The selected item of a combo box whose text may have been typed: -1 when the text names no
// item.
int ItemIndex(const QComboBox* box);
void SetItemIndex(QComboBox* box, int index);
