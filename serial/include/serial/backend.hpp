#pragma once
// The seam between the device and the line: the POSIX tty is the product's backend; tests may
// join the simulated radio through an in-memory line that carries what a pty cannot.
#include <cstdint>
#include <memory>

#include "serial/settings.hpp"

namespace serial {

// One open line. The descriptor is non-blocking, readable and writable, and pollable.
class Line {
 public:
  virtual ~Line() = default;
  virtual int fd() const = 0;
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
};

}  // namespace serial
