#pragma once
// The seam between the device and the line: the POSIX tty is the product's backend; tests may
// join the simulated radio through an in-memory line that carries what a pty cannot.
#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "serial/cancel.hpp"
#include "serial/settings.hpp"

namespace serial {

// One open line. The radio's bytes go through Read and Write, and a reader waits with
// WaitReadable; on POSIX fd() is a non-blocking descriptor to poll for readiness (readable when
// Read has something or the line is gone, writable when Write can take bytes). A line whose
// descriptor carries the radio's bytes as they are (a tty, the in-memory line) keeps the plain read
// and write of the descriptor.
class Line {
 public:
  virtual ~Line() = default;
  virtual int fd() const = 0;
  // Bytes that arrived: > 0, 0 when the line has hung up, -1 with errno (EAGAIN: nothing yet;
  // EINTR; anything else: the line is gone). Never blocks.
  virtual ssize_t Read(std::span<uint8_t> buffer);
  // Bytes taken: >= 0, or -1 with errno (EAGAIN: none now; anything else: the line is gone).
  virtual ssize_t Write(std::span<const uint8_t> bytes);
  // Bytes written that have not yet left for the line (0 where the line cannot tell).
  virtual int OutputQueued() const;
  // True when Read has data already taken off the descriptor (so polling it would not tell).
  virtual bool HasBuffered() const { return false; }
  enum class Readiness { Ready, Timeout, Cancelled, HungUp };
  // Waits up to timeoutUs for Read to have something to say (bytes, or that the line is gone),
  // or for the cancel. The default polls fd() (POSIX).
  virtual Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel);
  // Waits up to timeoutMs for Write to take bytes, handing on what Unsent holds meanwhile, or for
  // the cancel: Ready, Timeout, Cancelled or HungUp. Ready says only that the system would take
  // bytes: a line that keeps saying so and takes none is stalled all the same. The default polls
  // fd() (POSIX).
  virtual Readiness WaitWritable(int timeoutMs, CancelHandle cancel = kNoCancel);
  // Bytes Write counted as taken that the line still holds itself, not yet handed to the system
  // (an RFC 2217 line's escaped data behind a full socket); WaitWritable hands them on.
  virtual size_t Unsent() const { return 0; }
  // Sets other line settings without closing the line, where the line can (an RFC 2217
  // connection); false where it must be opened again instead. Throws CommError.
  virtual bool Reconfigure(const LineSettings&) { return false; }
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

}  // namespace serial
