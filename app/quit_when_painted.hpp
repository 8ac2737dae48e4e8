#pragma once
// Ends the application once the watched window has painted itself, and prints when that was
// ("painted at NS", the steady clock's nanoseconds): the window's start-up timed from outside
// (radioset_bench startup), for radioset and for the bare window it is set against.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>

class QuitWhenPainted : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || painted_) return false;
    painted_ = true;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("painted at %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QApplication::quit);
    return false;
  }

 private:
  bool painted_ = false;
};
