// The line's defaults on POSIX: the descriptor carries the radio's bytes and tells readiness.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "serial/backend.hpp"

namespace serial {

ssize_t Line::Read(std::span<uint8_t> buffer) {
  return ::read(fd(), buffer.data(), buffer.size());
}

ssize_t Line::Write(std::span<const uint8_t> bytes) {
  return ::write(fd(), bytes.data(), bytes.size());
}

int Line::OutputQueued() const {
  int queued = 0;
  // A descriptor that cannot answer the query counts as having nothing queued.
  return ::ioctl(fd(), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

Line::Readiness Line::WaitReadable(int64_t timeoutUs, CancelHandle cancel) {
  pollfd fds[2] = {{fd(), POLLIN, 0}, {cancel, POLLIN, 0}};
  const nfds_t count = cancel >= 0 ? 2 : 1;
  // Data already off the descriptor needs no wait; the cancel is still looked at.
  const int64_t us = HasBuffered() ? 0 : std::max<int64_t>(timeoutUs, 0);
  // Splits microseconds into seconds and nanoseconds: 1,500,000 becomes 1 s and 500,000,000 ns.
  const timespec wait{static_cast<time_t>(us / 1'000'000),
                      static_cast<long>(us % 1'000'000 * 1000)};
  const int ready = ::ppoll(fds, count, &wait, nullptr);
  // A signal ends the wait early as a Timeout, so Timeout does not prove the full time has passed.
  if (ready < 0) return errno == EINTR ? Readiness::Timeout : Readiness::HungUp;
  if (count == 2 && (fds[1].revents & POLLIN)) return Readiness::Cancelled;
  // A hang-up or error on the descriptor also gives Ready here, leaving the read that follows to
  // meet it.
  return ready > 0 || HasBuffered() ? Readiness::Ready : Readiness::Timeout;
}

Line::Readiness Line::WaitWritable(int timeoutMs, CancelHandle cancel) {
  pollfd fds[2] = {{fd(), POLLOUT, 0}, {cancel, POLLIN, 0}};
  const int ready = ::poll(fds, cancel >= 0 ? 2 : 1, std::max(timeoutMs, 0));
  if (ready == 0) return Readiness::Timeout;
  if (ready < 0) return errno == EINTR ? Readiness::Timeout : Readiness::HungUp;
  if (cancel >= 0 && (fds[1].revents & POLLIN)) return Readiness::Cancelled;
  // Unlike WaitReadable, an error or hang-up is HungUp here, even when POLLOUT is set too.
  return fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) ? Readiness::HungUp : Readiness::Ready;
}

bool WaitForCancel(CancelHandle cancel, int ms) {
  pollfd p{cancel, POLLIN, 0};
  // poll ignores a negative descriptor, so with kNoCancel this just sleeps for ms and returns
  // false; a negative ms waits without limit.
  return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

}  // namespace serial
