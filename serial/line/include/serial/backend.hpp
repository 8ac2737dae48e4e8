#pragma once
// The seam between the radio's line and whoever drives it (the window's device thread, the
// command line's client): every backend's line (a POSIX tty, a network connection, a Windows COM
// port, the tests' in-memory line) reads, writes and waits by its own means behind it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "serial/cancel.hpp"
#include "serial/settings.hpp"

namespace serial {

// What a read or a write did: moved bytes, nothing now, the line hung up (a read's end of
// file), or failed with the system's own error (its words on each platform).
struct IoResult {
  enum class Kind : uint8_t { Moved, Again, HungUp, Failed };
  Kind kind = Kind::Again;
  size_t bytes = 0;
  std::error_code error;

  static IoResult Moved(size_t n) { return {Kind::Moved, n, {}}; }
  static IoResult Again() { return {Kind::Again, 0, {}}; }
  static IoResult HungUp() { return {Kind::HungUp, 0, {}}; }
  static IoResult Failed(std::error_code e) { return {Kind::Failed, 0, e}; }
  // From a POSIX call's errno: EAGAIN and EINTR are "nothing now".
  static IoResult FromErrno(int err);
  bool moved() const { return kind == Kind::Moved; }
  // "Connection reset by peer", or "hung up".
  std::string Why() const { return kind == Kind::HungUp ? "hung up" : error.message(); }
};

// The most one read of a line takes from the system at a time, for every line that reads into a
// buffer of its own.
inline constexpr size_t kReadChunkBytes = 4096;

// One open line. Each backend states every operation itself; lines whose descriptor carries the
// radio's bytes as they are share the POSIX ones (`DescriptorLine`, line_linux.hpp).
class Line {
 public:
  virtual ~Line() = default;
  // Bytes that arrived (Moved, never 0 bytes), Again when none yet, HungUp, or Failed: the line is
  // gone. Never blocks.
  virtual IoResult Read(std::span<uint8_t> buffer) = 0;
  // Bytes taken (Moved, possibly fewer than given), Again when none now, or Failed. Never blocks.
  virtual IoResult Write(std::span<const uint8_t> bytes) = 0;
  // Bytes written that have not yet left for the line (0 where the line cannot tell).
  virtual int OutputQueued() const = 0;
  // Bytes Write counted as taken that the line still holds itself, not yet handed to the system
  // (an RFC 2217 line's escaped data behind a full socket); WaitWritable and Wait hand them on.
  virtual size_t Unsent() const { return 0; }
  // True when Read has data already taken off the system (so a wait would not tell).
  virtual bool HasBuffered() const { return false; }

  enum class Readiness { Ready, Timeout, Cancelled, HungUp };
  // Waits up to timeoutUs for Read to have something to say (bytes, or that the line is gone),
  // or for the cancel.
  virtual Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) = 0;
  // Waits up to timeoutMs for Write to take bytes, handing on what Unsent holds meanwhile, or for
  // the cancel: Ready, Timeout, Cancelled or HungUp. Ready says only that the system would take
  // bytes: a line that keeps saying so and takes none is stalled all the same.
  virtual Readiness WaitWritable(int timeoutMs, CancelHandle cancel = kNoCancel) = 0;

  // What the device's thread waits for in one wait: bytes to read (or the line gone), room to
  // write (when asked), or its own wake-up; timeoutMs < 0 waits until one of them.
  struct Ready {
    bool readable = false;
    bool writable = false;
    bool woken = false;
    bool failed = false;  // the wait itself failed: the line cannot be watched
  };
  virtual Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) = 0;

  // Sets other line settings without closing the line, where the line can (an RFC 2217
  // connection); false where it must be opened again instead. Throws CommError.
  virtual bool Reconfigure(const LineSettings&) { return false; }
  // What the line noticed of its far end that explains a silence ("this server speaks RFC 2217:
  // use rfc2217://HOST:PORT"), or "".
  virtual std::string Noticed() const { return {}; }
  // What it is called when it goes away: "the port", or "the connection to HOST:PORT".
  virtual std::string Name() const { return "the port"; }
  // Event bits the driver reports since the last call (line errors, modem lines, buffer 80 %).
  virtual uint32_t SampleEvents() = 0;
  // True when SampleEvents needs a periodic look, not only one after each read.
  virtual bool NeedsPeriodicSampling() const = 0;
  // Drops output that has not reached the line, so a close never waits for it.
  virtual void DiscardOutput() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Opens the device of a port number with the settings, or throws CommError.
  virtual std::unique_ptr<Line> Open(int portNo, const LineSettings& settings) = 0;
  // False where an open may take seconds (a network port: a connect and a negotiation), so an
  // owner that must not block opens it in the background.
  virtual bool OpensAtOnce(int /*portNo*/) const { return true; }
  // What a port's line can do: set the radio's line settings (a raw TCP port keeps its
  // server's), and how long a detection step waits beyond its line time there.
  struct Traits {
    bool setsLineSettings = true;
    int scanMarginMs = 40;  // a radio answers a detect at once
  };
  virtual Traits TraitsOf(int /*portNo*/) const { return {}; }
};

// Waits up to timeoutUs (negative: no limit) for any of the handles (a cancel, a Wakeup's; those
// that are kNoCancel are left out) to be raised: a bit for each raised one, in the list's order,
// 0 when the time passed, -1 when the wait itself failed.
int WaitAny(std::initializer_list<CancelHandle> handles, int64_t timeoutUs);

// The device thread's wake-up: a handle its line's Wait watches, raised from any thread. POSIX:
// an eventfd; Windows: a manual-reset event, lowered by Clear.
class Wakeup {
 public:
  Wakeup();  // throws CommError (ReadEvent) when the system has none to give
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  CancelHandle Handle() const { return handle_; }
  void Raise() const;
  // Lowers it again after a wait saw it.
  void Clear() const;

 private:
  CancelHandle handle_ = kNoCancel;
};

}  // namespace serial
