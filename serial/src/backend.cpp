/*
 * Default line I/O made straight on the line's descriptor: short counts and -1 with errno reach
 * the caller unchanged.
 */
#include "serial/backend.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace serial {

ssize_t Line::Read(std::span<uint8_t> buffer) {
  return ::read(fd(), buffer.data(), buffer.size());
}

ssize_t Line::Write(std::span<const uint8_t> bytes) {
  return ::write(fd(), bytes.data(), bytes.size());
}

int Line::OutputQueued() const {
  int queued = 0;
  return ::ioctl(fd(), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

}  // namespace serial
