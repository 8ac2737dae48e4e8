#pragma once
// The simulated radio on a line in memory (loop://), a backend the tests give the serial device
// or the radio client. Unlike a pty it carries every line setting (data bits and parity too) and
// can inject line errors; it runs the same on Linux and on Windows.
#include <memory>
#include <optional>
#include <vector>

#include "serial/backend.hpp"
#include "sim/server.hpp"

sim::LineConfig ToSimLine(const serial::LineSettings& s);

class MemoryLineBackend : public serial::Backend {
 public:
  struct Seen {
    std::vector<uint8_t> frame;
    sim::LineConfig line;  // the program's settings when the frame arrived
  };
  explicit MemoryLineBackend(sim::RadioState radio = sim::RadioState::Default(),
                             sim::ServerOptions options = {});
  ~MemoryLineBackend() override;
  // Each open is a new line to the same radio, which keeps its state from the last one.
  std::unique_ptr<serial::Line> Open(int portNo, const serial::LineSettings& settings) override;
  // The next look at the line's events reports a framing error.
  void InjectLineError();
  // The radio as it is now.
  sim::RadioState Radio() const;
  std::vector<Seen> FramesSeen() const;
  int Opens() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
