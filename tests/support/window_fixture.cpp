#include "window_fixture.hpp"

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "serial/tty_posix.hpp"

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "radioset";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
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

WindowHarness::WindowHarness(FormEnvironment environment) {
  EnsureApplication();
  FormSeams seams;
  seams.showMessage = [this](const QString& t) {
    messages.push_back(t);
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
  form.reset();
  QApplication::processEvents();
}

void WindowHarness::Show() {
  form->show();
  Pump(150);
}

FormEnvironment PtyEnvironment(const std::string& devicePath) {
  FormEnvironment env;
  env.ports = {{9, "COM9", devicePath}};
  env.backend = std::make_shared<serial::PosixTtyBackend>(
      [ports = env.ports](int n) { return serial::DevicePathOf(ports, n); });
  return env;
}

FormEnvironment BackendEnvironment(std::shared_ptr<serial::Backend> backend) {
  FormEnvironment env;
  env.ports = {{9, "COM9", "memory"}};
  env.backend = std::move(backend);
  return env;
}

RawPty::RawPty() = default;

std::vector<uint8_t> RawPty::Read(size_t n, int timeoutMs, bool pumpEvents) {
  std::vector<uint8_t> out;
  QElapsedTimer timer;
  timer.start();
  while (out.size() < n && timer.elapsed() < timeoutMs) {
    if (pumpEvents) QApplication::processEvents(QEventLoop::AllEvents, 2);
    pollfd p{master(), POLLIN, 0};
    if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
      uint8_t buf[512];
      const ssize_t got = ::read(master(), buf, sizeof buf);
      if (got > 0) out.insert(out.end(), buf, buf + got);
    }
  }
  return out;
}

std::vector<uint8_t> RawPty::Drain(int ms, bool pumpEvents) {
  return Read(SIZE_MAX, ms, pumpEvents);
}

void RawPty::Write(const std::vector<uint8_t>& bytes) {
  [[maybe_unused]] ssize_t n = ::write(master(), bytes.data(), bytes.size());
}
