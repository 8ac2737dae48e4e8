#pragma once
// The traffic trace: a window beside the main one with a line per package sent or received and
// per port event, the newest kMaxLines of them. Closing it hides it; it keeps recording.
#include <QDate>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

class TraceWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 10000;
  // saveAs asks for a file name (nothing: cancelled); failed reports a file that was not written.
  TraceWindow(QWidget* owner, std::function<std::optional<QString>()> chooseFile,
              std::function<void(const QString& file)> failed);

  // A line and the day it happened on (not while paused).
  void Add(const QString& line, QDate day);
  QStringList Lines() const;
  bool Paused() const { return pause_->isChecked(); }
  // The title and the buttons in the window's language (0 to 2).
  void ApplyLanguage(int language);
  void SaveAs();

  QPushButton* pause_;
  QPushButton* clear_;
  QPushButton* saveAs_;
  QPlainTextEdit* view_;

 private:
  std::function<std::optional<QString>()> chooseFile_;
  std::function<void(const QString&)> failed_;
  std::deque<QDate> days_;  // each line's day: the view shows times, the saved file dates too
};
