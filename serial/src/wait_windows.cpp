// Windows: the cancel's wait, the device's wake-up, and the sliced wait of lines that cannot wait
// on an event.
#include "wait_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "deadline.hpp"
#include "serial/backend.hpp"
#include "serial/errors.hpp"

namespace serial {

bool WaitForCancel(CancelHandle cancel, int ms) {
  if (cancel == nullptr) {
    ::Sleep(static_cast<DWORD>(ms > 0 ? ms : 0));
    return false;
  }
  return ::WaitForSingleObject(cancel, static_cast<DWORD>(ms > 0 ? ms : 0)) == WAIT_OBJECT_0;
}

SlicedEnd WaitSliced(int timeoutMs, CancelHandle cancel, const std::function<bool(int ms)>& slice) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (cancel != kNoCancel && WaitForCancel(cancel, 0)) return SlicedEnd::Cancelled;
    int ms = kWaitSliceMs;
    if (timeoutMs >= 0) ms = MsUntil(deadline, kWaitSliceMs);
    if (slice(ms)) return SlicedEnd::Done;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return SlicedEnd::Timeout;
  }
}

Wakeup::Wakeup() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (handle_ == nullptr) throw CommError(CommErrorCode::ReadEvent);
}

Wakeup::~Wakeup() {
  ::CloseHandle(handle_);
}

void Wakeup::Raise() const {
  ::SetEvent(handle_);
}

void Wakeup::Clear() const {
  ::ResetEvent(handle_);
}

}  // namespace serial
