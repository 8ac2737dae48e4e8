#pragma once
// The time left until a deadline, as the system's waits take it: the one rule for every wait of
// the library, the radio client and the simulated radio.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace serial {

// Whole milliseconds until the deadline, rounded up so that a wait never ends before it; 0 once
// it has passed, and at most `most`.
inline int MsUntil(std::chrono::steady_clock::time_point deadline, int64_t most = 1'000'000) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, most));
}

// Whole microseconds until the deadline, rounded up; 0 once it has passed.
inline int64_t UsUntil(std::chrono::steady_clock::time_point deadline) {
  return std::max<int64_t>(
      0, std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now())
             .count());
}

// Line time in microseconds of n bytes at a rate: ten bits a byte (a start bit, eight data bits,
// a stop bit); 0 for no rate.
inline int64_t LineTimeUs(int bytes, int baud) {
  return baud > 0 ? int64_t{bytes} * 10 * 1'000'000 / baud : 0;
}

}  // namespace serial
