#pragma once
// Ends the application once the watched window has painted itself: the window's start-up timed
// from outside (radioset_bench startup), for radioset and for the bare window it is set against.
#include <QApplication>
#include <QEvent>
#include <QTimer>

class QuitWhenPainted : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QApplication::quit);
    return false;
  }
};
