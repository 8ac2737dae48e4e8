#pragma once
// The serial device the window talks to: settings, open and close, a send queue, received
// bytes cut into packages at quiet gaps, and notifications with event bits, posted in order
// through an executor that the owner supplies (the window posts them to its own thread).
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/backend.hpp"
#include "serial/hand_back.hpp"
#include "serial/settings.hpp"

namespace serial {

// Threads: one owner thread (the window's) makes every call of this class: the setters,
// SetActive, WritePackage, ReadPackage, and the destructor. SetOnPackage and SetOnLineLost are
// set while the port is closed, before the first SetActive(true); the handlers then run where
// the executor puts them (the owner's thread, in order). The I/O thread that an open starts
// touches only the line, the two queues under the lock, and the atomics; it never calls a
// handler directly, only the executor, which must therefore be safe to call from that thread
// (the window's posts a queued call). SetActive(false) and the destructor join it.
// OpenInBackground runs a slow open (a network port) on a thread of its own, which touches only
// the backend and hands the line back through the executor; a close, a setter or the destructor
// before then cancels it, and the line it made is dropped on that thread.
class SerialDevice {
 public:
  static constexpr int kPackageSize = 4096;
  static constexpr int kQueueSize = 16;  // one slot stays free: at most 15 packages wait
  static constexpr int kMaxWaiting = kQueueSize - 1;

  using Task = std::function<void()>;
  using Executor = std::function<void(Task)>;
  using NotifyHandler = std::function<void(uint32_t bits)>;

  SerialDevice(std::shared_ptr<Backend> backend, Executor post);
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Setters of the port and the line settings close an open port first.
  int PortNo() const { return portNo_; }
  void SetPortNo(int portNo);
  TBaudRate Baud() const { return settings_.baud; }
  void SetBaud(TBaudRate baud);
  uint8_t ByteSize() const { return settings_.byteSize; }
  void SetByteSize(uint8_t size);
  TParity Parity() const { return settings_.parity; }
  void SetParity(TParity parity);
  TStopBits StopBits() const { return settings_.stopBits; }
  void SetStopBits(TStopBits stopBits);
  const LineSettings& Settings() const { return settings_; }
  // The quiet gap in ms that ends a package; takes effect at once, also while open.
  int PackageInterval() const { return interval_.load(); }
  void SetPackageInterval(int ms);

  // True exactly while the port is open (false at once when the device disappears).
  bool Active() const { return open_ && !lost_.load(); }
  // Opens with the current settings (throws CommError, leaving it closed) or closes.
  void SetActive(bool active);
  // Whether this port opens at once; SetActive(true) then never blocks for long.
  bool OpensAtOnce() const { return backend_->OpensAtOnce(portNo_); }
  // Whether this port's line sets the radio's line settings (a raw TCP port keeps its server's).
  bool SetsLineSettings() const { return backend_->TraitsOf(portNo_).setsLineSettings; }
  // Opens without blocking the owner: at once where the port opens at once, else on a thread
  // of its own. done(nullptr) once open, done(error) when it failed (a CommError); either way
  // on the owner's thread, not at all when cancelled by a close, a setter or the destructor.
  void OpenInBackground(std::function<void(std::exception_ptr)> done);
  bool Opening() const { return opening_; }

  // Queues one package (cut at 4096 bytes). Returns the bytes queued; 0 when closed or full.
  int WritePackage(const uint8_t* bytes, int length);
  // Takes the oldest package, copies at most capacity bytes (the rest is lost); 0 when none.
  int ReadPackage(uint8_t* buffer, int capacity);

  // Called through the executor, in the order the events happened.
  void SetOnPackage(NotifyHandler handler) { onPackage_ = std::move(handler); }
  // Called once through the executor when the device disappears while open.
  void SetOnLineLost(Task handler) { onLost_ = std::move(handler); }

 private:
  void Close();
  void CloseIfOpen();
  // Takes an open line: starts the I/O thread. Throws CommError.
  void Adopt(std::unique_ptr<Line> line);
  // The I/O thread: waits for the line, the wake-up or a package's end, then takes each step.
  void Run();
  struct Reception;  // the I/O thread's own state
  int PollTimeout(const Reception& r) const;
  // Reads what arrived into the current package; false when the line is gone.
  bool ReadArrived(Reception& r);
  // Writes what the line takes of the front package; false when the line is gone.
  bool WriteFront(Reception& r);
  // Queues the current package once the line has been quiet for the package interval.
  void EndPackageIfQuiet(Reception& r);
  void Notify(uint32_t bits);
  void Wake() const;

  std::shared_ptr<Backend> backend_;
  Executor post_;
  NotifyHandler onPackage_;
  Task onLost_;

  int portNo_ = 1;
  LineSettings settings_;
  std::atomic<int> interval_{50};

  bool open_ = false;
  bool opening_ = false;
  uint64_t openGeneration_ = 0;
  std::shared_ptr<HandBack> handBack_;  // a background open's line, to this device or no one
  std::atomic<bool> lost_{false};
  std::atomic<bool> stop_{false};
  std::unique_ptr<Line> line_;
  std::unique_ptr<Wakeup> wake_;
  std::thread io_;

  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> received_;
  std::deque<std::vector<uint8_t>> sending_;
};

}  // namespace serial
