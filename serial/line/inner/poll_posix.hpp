#pragma once
// poll() that a signal does not end early. A signal handler (Ctrl-C) writes to the cancel
// descriptor and interrupts the wait: the wait goes on with the time left, sees that descriptor
// readable and says cancelled; a timeout always means that the time has passed.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "serial/deadline.hpp"

namespace serial {

// ppoll() for timeoutUs microseconds (negative: no limit), restarted after a signal.
inline int PollUs(pollfd* fds, nfds_t count, int64_t timeoutUs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::microseconds(std::max<int64_t>(timeoutUs, 0));
  for (;;) {
    const timespec wait{static_cast<time_t>(timeoutUs / 1'000'000),
                        static_cast<long>(timeoutUs % 1'000'000 * 1000)};
    const int ready = ::ppoll(fds, count, timeoutUs < 0 ? nullptr : &wait, nullptr);
    if (ready >= 0 || errno != EINTR) return ready;
    if (timeoutUs > 0) timeoutUs = UsUntil(deadline);
  }
}

// The same for timeoutMs milliseconds (negative: no limit).
inline int PollMs(pollfd* fds, nfds_t count, int timeoutMs) {
  return PollUs(fds, count, timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000);
}

}  // namespace serial
