// The line in memory: a wire of two byte queues between the program's end and the far end, each
// side woken through the platform's wake-up handle, so both ends wait with their cancel.
#include "serial/loop.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "serial/deadline.hpp"
#include "serial/errors.hpp"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// What the program may send ahead of the far end's reads: a tty driver's buffer.
constexpr size_t kWireBytes = 64 * 1024;

// Microseconds until the deadline (0 once passed); negative for none.
int64_t UsUntil(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  return serial::UsUntil(*deadline);
}

std::optional<Clock::time_point> DeadlineIn(int64_t us) {
  if (us < 0) return std::nullopt;
  return Clock::now() + std::chrono::microseconds(us);
}

}  // namespace

struct LoopEnd::Wire {
  explicit Wire(std::string n) : name(std::move(n)) {}
  const std::string name;
  mutable std::mutex mutex;
  std::deque<uint8_t> toFar, toNear;
  std::optional<LineSettings> programLine;  // while the program's end is open
  bool hungUp = false;                      // the far end pulled the plug of this opening
  bool lineError = false;
  int opens = 0;
  Wakeup nearReadable;  // bytes for the program, or the plug pulled
  Wakeup nearWritable;  // room again for the program's bytes
  Wakeup farReadable;   // bytes for the far end, or the program's end closed
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<LoopEnd::Wire>> wires;
};

Registry& Wires() {
  static Registry registry;
  return registry;
}

// Waits until ready() holds (looked at after each lowering of the handle, so no raise is missed),
// the deadline passes or the cancel is raised.
Line::Readiness WaitUntil(const Wakeup& signal, CancelHandle cancel,
                          std::optional<Clock::time_point> deadline,
                          const std::function<std::optional<Line::Readiness>()>& ready) {
  for (;;) {
    signal.Clear();
    if (const auto now = ready()) return *now;
    const int raised = WaitAny({signal.Handle(), cancel}, UsUntil(deadline));
    if (raised < 0) return Line::Readiness::HungUp;
    if (raised & 2) return Line::Readiness::Cancelled;
    if (raised == 0) return ready().value_or(Line::Readiness::Timeout);
  }
}

class LoopLine : public Line {
 public:
  explicit LoopLine(std::shared_ptr<LoopEnd::Wire> wire) : wire_(std::move(wire)) {}
  ~LoopLine() override {
    {
      const std::lock_guard lock(wire_->mutex);
      wire_->programLine.reset();
    }
    wire_->farReadable.Raise();
  }

  IoResult Read(std::span<uint8_t> buffer) override {
    const std::lock_guard lock(wire_->mutex);
    if (!wire_->toNear.empty()) {
      const size_t n = std::min(buffer.size(), wire_->toNear.size());
      std::copy_n(wire_->toNear.begin(), n, buffer.begin());
      wire_->toNear.erase(wire_->toNear.begin(), wire_->toNear.begin() + static_cast<long>(n));
      return IoResult::Moved(n);
    }
    return wire_->hungUp ? IoResult::HungUp() : IoResult::Again();
  }

  IoResult Write(std::span<const uint8_t> bytes) override {
    {
      const std::lock_guard lock(wire_->mutex);
      if (wire_->hungUp) return IoResult::Failed(std::make_error_code(std::errc::broken_pipe));
      const size_t n = std::min(bytes.size(), kWireBytes - wire_->toFar.size());
      if (n == 0) return IoResult::Again();
      wire_->toFar.insert(wire_->toFar.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
      bytes = bytes.first(n);
    }
    wire_->farReadable.Raise();
    return IoResult::Moved(bytes.size());
  }

  int OutputQueued() const override { return 0; }  // on the wire as soon as written

  Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) override {
    return WaitUntil(wire_->nearReadable, cancel, DeadlineIn(std::max<int64_t>(timeoutUs, 0)),
                     [this]() -> std::optional<Readiness> {
                       Ready now;
                       if (Look(false, now)) return Readiness::Ready;
                       return std::nullopt;
                     });
  }

  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override {
    return WaitUntil(wire_->nearWritable, cancel,
                     DeadlineIn(int64_t{std::max(timeoutMs, 0)} * 1000),
                     [this]() -> std::optional<Readiness> {
                       const std::lock_guard lock(wire_->mutex);
                       if (wire_->hungUp) return Readiness::HungUp;
                       if (wire_->toFar.size() < kWireBytes) return Readiness::Ready;
                       return std::nullopt;
                     });
  }

  Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) override {
    wire_->nearReadable.Clear();
    if (forWriting) wire_->nearWritable.Clear();
    Ready r;
    if (!Look(forWriting, r)) {
      const int raised = WaitAny({wire_->nearReadable.Handle(),
                                  forWriting ? wire_->nearWritable.Handle() : kNoCancel, wake},
                                 timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000);
      if (raised < 0) {
        r.failed = true;
        return r;
      }
      Look(forWriting, r);
    }
    r.woken = wake != kNoCancel && WaitAny({wake}, 0) > 0;
    return r;
  }

  uint32_t SampleEvents() override {
    const std::lock_guard lock(wire_->mutex);
    return std::exchange(wire_->lineError, false) ? events::kLineError : 0;
  }
  bool NeedsPeriodicSampling() const override { return false; }
  void DiscardOutput() override {}  // nothing waits: written bytes are on the wire

 private:
  // What can be done now; true when anything can.
  bool Look(bool forWriting, Ready& r) const {
    const std::lock_guard lock(wire_->mutex);
    r.readable = !wire_->toNear.empty() || wire_->hungUp;
    r.writable = forWriting && (wire_->hungUp || wire_->toFar.size() < kWireBytes);
    return r.readable || r.writable;
  }

  std::shared_ptr<LoopEnd::Wire> wire_;
};

}  // namespace

LoopEnd::LoopEnd(std::string name) {
  if (name.empty()) throw std::invalid_argument("a loop needs a name");
  Registry& registry = Wires();
  const std::lock_guard lock(registry.mutex);
  std::weak_ptr<Wire>& slot = registry.wires[name];
  if (!slot.expired()) throw std::invalid_argument("loop://" + name + " is held already");
  wire_ = std::make_shared<Wire>(std::move(name));
  slot = wire_;
}

LoopEnd::~LoopEnd() {
  HangUp();
  Registry& registry = Wires();
  const std::lock_guard lock(registry.mutex);
  const auto found = registry.wires.find(wire_->name);
  if (found != registry.wires.end() && found->second.lock() == wire_) registry.wires.erase(found);
}

std::string LoopEnd::Port() const {
  return std::string(kLoopPrefix) + wire_->name;
}

size_t LoopEnd::Read(std::span<uint8_t> buffer) {
  size_t n = 0;
  {
    const std::lock_guard lock(wire_->mutex);
    n = std::min(buffer.size(), wire_->toFar.size());
    std::copy_n(wire_->toFar.begin(), n, buffer.begin());
    wire_->toFar.erase(wire_->toFar.begin(), wire_->toFar.begin() + static_cast<long>(n));
  }
  if (n > 0) wire_->nearWritable.Raise();
  return n;
}

void LoopEnd::Write(std::span<const uint8_t> bytes) {
  {
    const std::lock_guard lock(wire_->mutex);
    if (!wire_->programLine) return;  // nobody listens: the bytes fall off the line
    wire_->toNear.insert(wire_->toNear.end(), bytes.begin(), bytes.end());
  }
  wire_->nearReadable.Raise();
}

bool LoopEnd::WaitReadable(int64_t timeoutUs, CancelHandle wake) {
  const auto deadline = DeadlineIn(timeoutUs);
  for (;;) {
    wire_->farReadable.Clear();
    {
      const std::lock_guard lock(wire_->mutex);
      if (!wire_->toFar.empty()) return true;
    }
    const int raised = WaitAny({wire_->farReadable.Handle(), wake}, UsUntil(deadline));
    if (raised != 1) {  // the time passed, the wake, a failed wait, or both raised
      const std::lock_guard lock(wire_->mutex);
      return !wire_->toFar.empty();
    }
    const std::lock_guard lock(wire_->mutex);
    if (!wire_->toFar.empty()) return true;
    if (!wire_->programLine) return false;  // the program's end closed
  }
}

std::optional<LineSettings> LoopEnd::ProgramLine() const {
  const std::lock_guard lock(wire_->mutex);
  return wire_->programLine;
}

int LoopEnd::Opens() const {
  const std::lock_guard lock(wire_->mutex);
  return wire_->opens;
}

void LoopEnd::RaiseLineError() {
  const std::lock_guard lock(wire_->mutex);
  wire_->lineError = true;
}

void LoopEnd::HangUp() {
  {
    const std::lock_guard lock(wire_->mutex);
    if (!wire_->programLine) return;
    wire_->hungUp = true;
  }
  wire_->nearReadable.Raise();
  wire_->nearWritable.Raise();
}

std::unique_ptr<Line> OpenLoopLine(std::string_view name, const LineSettings& settings) {
  const std::string port = std::string(kLoopPrefix) + std::string(name);
  std::shared_ptr<LoopEnd::Wire> wire;
  {
    Registry& registry = Wires();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.wires.find(std::string(name));
    if (found != registry.wires.end()) wire = found->second.lock();
  }
  if (!wire) throw CommError(CommErrorCode::CannotOpen, 0, port, Said(Phrase::FarEndMissing));
  {
    const std::lock_guard lock(wire->mutex);
    if (wire->programLine)
      throw CommError(CommErrorCode::CannotOpen, 0, port, Said(Phrase::OpenAlready));
    // A new opening: nothing of an earlier one is left on the wire.
    wire->programLine = settings;
    wire->hungUp = false;
    wire->lineError = false;
    wire->toFar.clear();
    wire->toNear.clear();
    ++wire->opens;
  }
  return std::make_unique<LoopLine>(std::move(wire));
}

}  // namespace serial
