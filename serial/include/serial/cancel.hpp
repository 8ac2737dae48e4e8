#pragma once
// What ends a wait early when the operator asks to stop (Ctrl-C). On POSIX a descriptor that
// becomes readable (a signal handler writes to a pipe); on Windows a manual-reset event that the
// console's control handler sets. Every waiter sees it, and it stays raised.
namespace serial {

#ifdef _WIN32
using CancelHandle = void*;  // a HANDLE
inline const CancelHandle kNoCancel = nullptr;
#else
using CancelHandle = int;
inline constexpr CancelHandle kNoCancel = -1;
#endif

// Waits up to ms for the cancel to be raised: true when it is. Without one, just waits.
bool WaitForCancel(CancelHandle cancel, int ms);

}  // namespace serial
