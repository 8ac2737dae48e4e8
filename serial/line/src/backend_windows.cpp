// Windows: the device's wake-up (an event) and the wait on cancels and wake-ups together.
#include <windows.h>

#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "serial/errors.hpp"

namespace serial {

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
  const DWORD got = ::WaitForMultipleObjects(count, waited, FALSE, ms);
  if (got == WAIT_FAILED) return -1;
  if (got == WAIT_TIMEOUT) return 0;
  int raised = 0;
  int bit = 0;
  for (const CancelHandle h : handles) {
    if (h != kNoCancel && ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0) raised |= 1 << bit;
    ++bit;
  }
  return raised;
}

}  // namespace serial
