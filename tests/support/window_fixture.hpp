#pragma once
// The real window under the offscreen platform, with its boxes and dialogs read through seams,
// and a line in memory whose far end the test reads and writes by hand while the window's events
// run; the same on Linux and on Windows.
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "form.hpp"
#include "serial/loop.hpp"

// The one application object of a test program.
void EnsureApplication();

// Runs the event loop until pred holds or timeoutMs passes; returns pred's last value.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000);
void Pump(int ms);
// A key pressed and released on a widget, as the operator types it.
void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

struct WindowHarness {
  explicit WindowHarness(FormEnvironment environment);
  ~WindowHarness();
  TForm1& operator*() { return *form; }
  TForm1* operator->() { return form.get(); }
  // Shows the window (FormShow runs) and lets the start-up timer fire.
  void Show();

  std::vector<QString> messages;         // message boxes, in order
  std::vector<QString> details;          // their detail texts ("" for a box without one)
  std::vector<QString> errors;           // error boxes, in order
  std::vector<QString> questions;        // questions asked, in order
  bool answer = false;                   // what each question is answered: its yes button, or not
  std::vector<QString> secretQuestions;  // password boxes shown, in order
  std::optional<QString> secret;         // what each is answered (nothing: closed)
  std::optional<QString> nextFile;       // what the next file dialog returns (nullopt: cancelled)
  std::vector<QString> dialogFilters;
  std::unique_ptr<TForm1> form;
};

// COM9 is the given port (a device path, loop://NAME), opened through the library's door.
FormEnvironment PortEnvironment(const std::string& port);
// COM9 through the given backend.
FormEnvironment BackendEnvironment(std::shared_ptr<serial::Backend> backend);

// Reads what readSome gives (bytes into its buffer, waiting at most its milliseconds) until n
// bytes have come or timeoutMs has passed, running the window's events meanwhile when asked.
std::vector<uint8_t> ReadPumping(
    size_t n, int timeoutMs, bool pumpEvents,
    const std::function<size_t(uint8_t* buffer, size_t size, int waitMs)>& readSome);

// A line with nobody at the far end but the test, which reads what the program sends.
class RawLine {
 public:
  RawLine();
  std::string port() const { return end_.Port(); }
  // Bytes that reached the line, waiting up to timeoutMs for at least n of them.
  std::vector<uint8_t> Read(size_t n, int timeoutMs = 2000, bool pumpEvents = true);
  // Everything that arrives within ms.
  std::vector<uint8_t> Drain(int ms, bool pumpEvents = true);
  void Write(const std::vector<uint8_t>& bytes);
  // The program's end reads a hang-up, as a pulled plug.
  void PullPlug() { end_.HangUp(); }
  std::optional<serial::LineSettings> ProgramLine() const { return end_.ProgramLine(); }

 private:
  serial::LoopEnd end_;
};
