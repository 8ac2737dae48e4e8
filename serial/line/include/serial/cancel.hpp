#pragma once
// What ends a wait early when the operator asks to stop (Ctrl-C). Its type is the platform's
// (serial/line/platform/*/serial/cancel_handle.hpp, the one the build puts on the include path): on
// POSIX a descriptor that becomes readable, on Windows an event. Every waiter sees it, and it
// stays raised.
#include "serial/cancel_handle.hpp"

namespace serial {

// Waits up to ms for the cancel to be raised: true when it is. Without one, just waits.
bool WaitForCancel(CancelHandle cancel, int ms);

}  // namespace serial
