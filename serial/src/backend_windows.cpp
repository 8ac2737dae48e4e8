// The line's defaults on Windows, where a line has no descriptor: each line reads, writes and
// waits by its own means, and these defaults only say so.
#include <windows.h>

#include <cerrno>

#include "serial/backend.hpp"

namespace serial {

ssize_t Line::Read(std::span<uint8_t>) {
  errno = ENOSYS;
  return -1;
}

ssize_t Line::Write(std::span<const uint8_t>) {
  errno = ENOSYS;
  return -1;
}

int Line::OutputQueued() const {
  return 0;
}

Line::Readiness Line::WaitReadable(int64_t, CancelHandle) {
  return Readiness::HungUp;
}

Line::Readiness Line::WaitWritable(int, CancelHandle) {
  return Readiness::HungUp;
}

bool WaitForCancel(CancelHandle cancel, int ms) {
  if (cancel == nullptr) {
    ::Sleep(static_cast<DWORD>(ms > 0 ? ms : 0));
    return false;
  }
  return ::WaitForSingleObject(cancel, static_cast<DWORD>(ms > 0 ? ms : 0)) == WAIT_OBJECT_0;
}

}  // namespace serial
