#pragma once
// A line whose reads fail with an error that does not itself say the device is gone (a COM
// port's driver answering ERROR_SEM_TIMEOUT, ERROR_NOT_READY, ...): one failure is a hiccup, but
// a read that failed at every look of a whole wait is a port gone in all but name.
#include <chrono>
#include <cstdint>

namespace serial {

class FailingReads {
 public:
  using Clock = std::chrono::steady_clock;
  void Failed(uint32_t error, Clock::time_point now = Clock::now()) {
    if (error_ == 0) since_ = now;
    error_ = error;
  }
  void Succeeded() { error_ = 0; }
  // At the end of a wait that began at start: the error that failed every read since, or 0.
  uint32_t LostThroughout(Clock::time_point start) const {
    return error_ != 0 && since_ <= start ? error_ : 0;
  }

 private:
  uint32_t error_ = 0;
  Clock::time_point since_{};
};

}  // namespace serial
