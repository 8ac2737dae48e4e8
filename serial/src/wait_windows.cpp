// Windows: the cancel's wait, the device's wake-up, and the sliced wait of lines that cannot wait
// on an event.
#include "wait_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "serial/backend.hpp"
#include "serial/deadline.hpp"
#include "serial/errors.hpp"

namespace serial {

// Timed waits on Windows handles: one on a cancel alone, one that alternates a cancel poll with a
// caller's own short wait, and one on several handles at once. The sliced wait polls through
// WaitForCancel with zero time. A Wakeup's event stays raised until Clear, so looking at it never
// uses it up.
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
    // Polled before the slice, so a cancel already raised wins over a slice that would have
    // succeeded.
    if (cancel != kNoCancel && WaitForCancel(cancel, 0)) return SlicedEnd::Cancelled;
    int ms = kWaitSliceMs;
    if (timeoutMs >= 0) ms = MsUntil(deadline, kWaitSliceMs);
    if (slice(ms)) return SlicedEnd::Done;
    // Checked only after a slice, so a timeout of 0 still gets one try.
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

int WaitAny(std::initializer_list<CancelHandle> handles, int64_t timeoutUs) {
  HANDLE waited[4];
  DWORD count = 0;
  for (const CancelHandle h : handles) {
    if (h != kNoCancel && count < 4) waited[count++] = h;
  }
  // Milliseconds, rounded up so that a wait never ends before its time.
  const DWORD ms = timeoutUs < 0 ? INFINITE : static_cast<DWORD>((timeoutUs + 999) / 1000);
  if (count == 0) {
    ::Sleep(ms);
    return 0;
  }
  // A timeout of 1500 us waits 2 ms here.
  const DWORD got = ::WaitForMultipleObjects(count, waited, FALSE, ms);
  if (got == WAIT_FAILED) return -1;
  if (got == WAIT_TIMEOUT) return 0;
  int raised = 0;
  int bit = 0;
  for (const CancelHandle h : handles) {
    // The wait reports just one handle, so each is probed again. A kNoCancel entry still takes its
    // bit: {kNoCancel, h} with h raised gives 2.
    if (h != kNoCancel && ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) raised |= 1 << bit;
    ++bit;
  }
  return raised;
}

}  // namespace serial
