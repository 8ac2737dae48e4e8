#pragma once
// The time left until a deadline, as the system's waits take it.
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

}  // namespace serial
