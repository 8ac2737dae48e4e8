#pragma once
// A line whose non-blocking descriptor carries the radio's bytes as they are (a tty, the tests'
// in-memory line): reads, writes and waits are the descriptor's own. POSIX only.
#include "serial/backend.hpp"

namespace serial {

class DescriptorLine : public Line {
 public:
  explicit DescriptorLine(int fd = -1) : fd_(fd) {}
  int fd() const { return fd_; }
  IoResult Read(std::span<uint8_t> buffer) override;
  IoResult Write(std::span<const uint8_t> bytes) override;
  int OutputQueued() const override;
  Readiness WaitReadable(int64_t timeoutUs, CancelHandle cancel) override;
  Readiness WaitWritable(int timeoutMs, CancelHandle cancel) override;
  Ready Wait(bool forWriting, int timeoutMs, CancelHandle wake) override;

 protected:
  int fd_;
};

}  // namespace serial
