/*
 * Runs the real form inside a test process and stands in for the person using it. WindowHarness
 * gives the form callbacks that record each box's text and reply from the harness's fields, so a
 * test sets a reply before the action that asks for it. Time passes only where a helper pumps Qt
 * events on the calling thread: WaitFor, Pump and, when asked, ReadPumping, which RawLine uses to
 * read the far end of the line.
 */
#include "window_fixture.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <atomic>
#include <cstdio>

#include "serial/door.hpp"

void EnsureApplication() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "radioset";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    if (!qEnvironmentVariableIsEmpty("RADIOSET_TEST_QPA"))
      qputenv("QT_QPA_PLATFORM", qgetenv("RADIOSET_TEST_QPA"));
    // RADIOSET_TEST_QPA wins over a platform already set, and offscreen applies when neither is
    // given. Qt reads the variable while constructing the application, so this comes first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return pred();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QString text;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    text = QChar('a' + (key - Qt::Key_A));
    if (modifiers & Qt::ShiftModifier) text = text.toUpper();
  } else if (key == Qt::Key_Return) {
    text = QStringLiteral("\r");
  } else if (key == Qt::Key_Tab) {
    text = QStringLiteral("\t");
  }
  // With Control held, the event carries no text: Ctrl+C arrives as the key and modifier, not as a
  // typed "c".
  if (modifiers & Qt::ControlModifier) text.clear();
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

WindowHarness::WindowHarness(FormEnvironment environment) {
  EnsureApplication();
  FormSeams seams;
  seams.showMessage = [this](const QString& t) {
    messages.push_back(t);
    // An empty entry keeps details and messages at the same index.
    details.emplace_back();
  };
  seams.showDetailedMessage = [this](const QString& t, const QString& detail) {
    messages.push_back(t);
    details.push_back(detail);
  };
  seams.showError = [this](const QString& t) { errors.push_back(t); };
  seams.ask = [this](const QString& t, const QString&) {
    questions.push_back(t);
    return answer;
  };
  seams.askSecret = [this](const QString& t) {
    secretQuestions.push_back(t);
    return secret;
  };
  const auto choose = [this](const QString& filter) {
    dialogFilters.push_back(filter);
    return nextFile;
  };
  seams.chooseSaveFile = choose;
  seams.chooseOpenFile = choose;
  form = std::make_unique<TForm1>(std::move(environment), seams);
}

WindowHarness::~WindowHarness() {
  // The form goes first, so events still queued run while the vectors its callbacks fill exist.
  form.reset();
  QApplication::processEvents();
}

void WindowHarness::Show() {
  form->show();
  Pump(150);
}

FormEnvironment PortEnvironment(const std::string& port) {
  FormEnvironment env;
  env.ports = {{9, "COM9", port}};
  env.backend =
      serial::PortBackend([ports = env.ports](int n) { return serial::DevicePathOf(ports, n); });
  return env;
}

FormEnvironment BackendEnvironment(std::shared_ptr<serial::Backend> backend) {
  FormEnvironment env;
  env.ports = {{9, "COM9", "memory"}};
  env.backend = std::move(backend);
  return env;
}

std::vector<uint8_t> ReadPumping(
    size_t n, int timeoutMs, bool pumpEvents,
    const std::function<size_t(uint8_t* buffer, size_t size, int waitMs)>& readSome) {
  std::vector<uint8_t> out;
  QElapsedTimer timer;
  timer.start();
  // n is a minimum: asking for 1 byte can return a whole 512-byte chunk. A timeout of 0 reads
  // nothing.
  while (out.size() < n && timer.elapsed() < timeoutMs) {
    if (pumpEvents) QApplication::processEvents(QEventLoop::AllEvents, 2);
    uint8_t buf[512];
    const size_t got = readSome(buf, sizeof buf, 2);
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

namespace {
std::string NextLoopName() {
  static std::atomic<int> count{0};
  return "raw-" + std::to_string(++count);
}
}  // namespace

RawLine::RawLine() : end_(NextLoopName()) {}

std::vector<uint8_t> RawLine::Read(size_t n, int timeoutMs, bool pumpEvents) {
  return ReadPumping(n, timeoutMs, pumpEvents, [this](uint8_t* buffer, size_t size, int waitMs) {
    // Milliseconds become microseconds, 2 to 2000, widened before multiplying.
    end_.WaitReadable(int64_t{waitMs} * 1000);
    return end_.Read({buffer, size});
  });
}

std::vector<uint8_t> RawLine::Drain(int ms, bool pumpEvents) {
  // No read reaches SIZE_MAX bytes, so the time limit alone ends it.
  return Read(SIZE_MAX, ms, pumpEvents);
}

void RawLine::Write(const std::vector<uint8_t>& bytes) {
  end_.Write(bytes);
}
