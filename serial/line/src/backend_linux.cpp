// POSIX: the device's wake-up (an eventfd) and the wait on cancels and wake-ups together.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "poll_posix.hpp"
#include "serial/backend.hpp"
#include "serial/cancel.hpp"
#include "serial/errors.hpp"

namespace serial {

Wakeup::Wakeup() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (handle_ < 0) throw CommError(CommErrorCode::ReadEvent);
}

Wakeup::~Wakeup() {
  ::close(handle_);
}

void Wakeup::Raise() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(handle_, &one, sizeof one);
}

// Reading an eventfd puts its count back to zero, so several raises end in one wake-up; with none
// pending, the non-blocking read returns at once.
void Wakeup::Clear() const {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(handle_, &count, sizeof count);
}

// Bit n of the result stands for the handle at position n, and a kNoCancel entry keeps its place:
// {kNoCancel, wake} with wake raised gives 2. A timeout gives 0, a failed poll -1.
int WaitAny(std::initializer_list<CancelHandle> handles, int64_t timeoutUs) {
  pollfd fds[4];
  size_t index[4];
  nfds_t count = 0;
  size_t i = 0;
  for (const CancelHandle h : handles) {
    if (h != kNoCancel && count < 4) {
      fds[count] = {h, POLLIN, 0};
      index[count++] = i;
    }
    ++i;
  }
  if (PollUs(fds, count, timeoutUs) < 0) return -1;
  int raised = 0;
  for (nfds_t k = 0; k < count; ++k) {
    if (fds[k].revents & POLLIN) raised |= 1 << index[k];
  }
  return raised;
}

}  // namespace serial
