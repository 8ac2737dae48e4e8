#pragma once
// An in-memory line joining the serial device's backend seam to the simulated radio. Unlike a
// pty it carries every line setting (data bits and parity too) and can inject line errors.
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
  std::unique_ptr<serial::Line> Open(int portNo, const serial::LineSettings& settings) override;

  // The next look at the line's events reports a framing error.
  void InjectLineError();
  sim::RadioState Radio() const;
  std::vector<Seen> FramesSeen() const;
  int Opens() const;

 private:
  friend class MemoryLine;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
