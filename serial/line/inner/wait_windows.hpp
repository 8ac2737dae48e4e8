#pragma once
// Windows: a COM port or a Winsock socket cannot be waited on together with an event, so their
// waits are cut in slices and the cancel (or the device's wake-up) is looked at between them.
#include <functional>

#include "serial/cancel.hpp"

namespace serial {

inline constexpr int kWaitSliceMs = 20;

enum class SlicedEnd : unsigned char { Done, Timeout, Cancelled };
// Before each slice looks at the cancel; slice(ms) waits at most ms and says whether it is done.
// timeoutMs < 0: no limit.
SlicedEnd WaitSliced(int timeoutMs, CancelHandle cancel, const std::function<bool(int ms)>& slice);

}  // namespace serial
