// POSIX: a descriptor line's reads, writes and waits, the device's wake-up, the cancel's wait.
#include "line_linux.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "poll_posix.hpp"
#include "serial/errors.hpp"

namespace serial {

IoResult DescriptorLine::Read(std::span<uint8_t> buffer) {
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n > 0) return IoResult::Moved(static_cast<size_t>(n));
  return n == 0 ? IoResult::HungUp() : IoResult::FromErrno(errno);
}

IoResult DescriptorLine::Write(std::span<const uint8_t> bytes) {
  const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
  return n >= 0 ? IoResult::Moved(static_cast<size_t>(n)) : IoResult::FromErrno(errno);
}

int DescriptorLine::OutputQueued() const {
  int queued = 0;
  return ::ioctl(fd_, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

Line::Readiness DescriptorLine::WaitReadable(int64_t timeoutUs, CancelHandle cancel) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel, POLLIN, 0}};
  const nfds_t count = cancel >= 0 ? 2 : 1;
  // Data already off the descriptor needs no wait; the cancel is still looked at.
  const int64_t us = HasBuffered() ? 0 : std::max<int64_t>(timeoutUs, 0);
  const int ready = PollUs(fds, count, us);
  if (ready < 0) return Readiness::HungUp;
  if (count == 2 && (fds[1].revents & POLLIN)) return Readiness::Cancelled;
  return ready > 0 || HasBuffered() ? Readiness::Ready : Readiness::Timeout;
}

Line::Readiness DescriptorLine::WaitWritable(int timeoutMs, CancelHandle cancel) {
  pollfd fds[2] = {{fd_, POLLOUT, 0}, {cancel, POLLIN, 0}};
  const int ready = PollMs(fds, cancel >= 0 ? 2 : 1, std::max(timeoutMs, 0));
  if (ready == 0) return Readiness::Timeout;
  if (ready < 0) return Readiness::HungUp;
  if (cancel >= 0 && (fds[1].revents & POLLIN)) return Readiness::Cancelled;
  return fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) ? Readiness::HungUp : Readiness::Ready;
}

Line::Ready DescriptorLine::Wait(bool forWriting, int timeoutMs, CancelHandle wake) {
  Ready r;
  if (HasBuffered()) timeoutMs = 0;  // already off the descriptor: no wait
  pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (forWriting ? POLLOUT : 0)), 0},
                   {wake, POLLIN, 0}};
  const int ready = PollMs(fds, wake >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) {
    r.failed = true;
    return r;
  }
  r.woken = wake >= 0 && (fds[1].revents & POLLIN);
  // A hang-up or an error is something for Read to say.
  r.readable = HasBuffered() || (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
  r.writable = (fds[0].revents & POLLOUT) != 0;
  return r;
}

}  // namespace serial
