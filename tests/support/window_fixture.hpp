#pragma once
// The real window under the offscreen platform, with its boxes and dialogs read through seams,
// and a pty that the test reads by hand while the window's events run.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "form.hpp"
#include "radio_fixture.hpp"
#include "sim/server.hpp"

// The one application object of a test program.
void EnsureApplication();

// Runs the event loop until pred holds or timeoutMs passes; returns pred's last value.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 3000);
void Pump(int ms);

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

// COM9 is the given device path; the product's POSIX backend opens it.
FormEnvironment PtyEnvironment(const std::string& devicePath);
// COM9 through the given backend.
FormEnvironment BackendEnvironment(std::shared_ptr<serial::Backend> backend);

// A pty with nobody at the other end but the test, which reads what the program sends.
class RawPty {
 public:
  RawPty();
  const std::string& path() const { return host_.slavePath(); }
  int master() const { return host_.master(); }
  // Bytes that reached the line, waiting up to timeoutMs for at least n of them.
  std::vector<uint8_t> Read(size_t n, int timeoutMs = 2000, bool pumpEvents = true);
  // Everything that arrives within ms.
  std::vector<uint8_t> Drain(int ms, bool pumpEvents = true);
  void Write(const std::vector<uint8_t>& bytes);
  sim::PtyHost& host() { return host_; }

 private:
  sim::PtyHost host_;
};
