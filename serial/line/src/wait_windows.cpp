// Windows: the sliced wait of lines that cannot wait on an event.
#include "wait_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "serial/backend.hpp"
#include "serial/deadline.hpp"
#include "serial/errors.hpp"

namespace serial {

SlicedEnd WaitSliced(int timeoutMs, CancelHandle cancel, const std::function<bool(int ms)>& slice) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // Cancellation is polled before each slice, so it wins over data that is already waiting.
    if (cancel != kNoCancel && WaitForCancel(cancel, 0)) return SlicedEnd::Cancelled;
    int ms = kWaitSliceMs;
    // A negative timeout has no deadline and uses full slices.
    if (timeoutMs >= 0) ms = MsUntil(deadline, kWaitSliceMs);
    if (slice(ms)) return SlicedEnd::Done;
    // Tested after the slice, so a timeout of 0 still tries once.
    if (timeoutMs >= 0 && Clock::now() >= deadline) return SlicedEnd::Timeout;
  }
}

}  // namespace serial
