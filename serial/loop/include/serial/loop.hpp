#pragma once
// A line in memory: the port "loop://NAME" joins the program to the far end of the same name, a
// LoopEnd that this process holds (a test's radio, a test that reads what the program sends).
// It carries every line setting to the far end, reports line errors the far end raises and hangs
// up when the far end does, the same on every platform: what needs "a radio on a line" runs on
// Linux and on Windows alike.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/backend.hpp"
#include "serial/settings.hpp"

namespace serial {

inline constexpr std::string_view kLoopPrefix = "loop://";

class LoopEnd {
 public:
  // Holds the far end of loop://NAME until destroyed; throws std::invalid_argument when the name
  // is empty or another LoopEnd holds it.
  explicit LoopEnd(std::string name);
  // The program's end, if open, reads a hang-up.
  ~LoopEnd();
  LoopEnd(const LoopEnd&) = delete;
  LoopEnd& operator=(const LoopEnd&) = delete;

  // The port's name: "loop://NAME".
  std::string Port() const;
  // What the program sent that this end has not read; never blocks.
  size_t Read(std::span<uint8_t> buffer);
  // Hands bytes to the program's end (kept, whatever its state, until it reads them or closes).
  void Write(std::span<const uint8_t> bytes);
  // Waits up to timeoutUs (negative: no limit) for bytes from the program, the program's end
  // closing, or wake; true when bytes wait to be read.
  bool WaitReadable(int64_t timeoutUs, CancelHandle wake = kNoCancel);
  // The settings the program's end is open with; nothing while it is closed.
  std::optional<LineSettings> ProgramLine() const;
  // How many times the program opened its end.
  int Opens() const;
  // The program's next look at its line's events sees a framing error.
  void RaiseLineError();
  // The program's end reads a hang-up from now on, as a pulled plug.
  void HangUp();

  struct Wire;

 private:
  std::shared_ptr<Wire> wire_;
};

// Opens the program's end of loop://NAME (its name without the scheme); throws CommError
// (CannotOpen) when no LoopEnd holds it, or its program's end is open already.
std::unique_ptr<Line> OpenLoopLine(std::string_view name, const LineSettings& settings);

}  // namespace serial
