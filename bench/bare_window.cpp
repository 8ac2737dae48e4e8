// The yardstick of the window's start-up: a bare Qt window with the same title and size, which
// ends once it has painted itself, as radioset does with RADIOSET_QUIT_WHEN_SHOWN.
#include <QApplication>
#include <QMainWindow>

#include "quit_when_painted.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("电台设置软件"));
  window.resize(709, 558);
  QuitWhenPainted quit;
  window.installEventFilter(&quit);
  window.show();
  return app.exec();
}
