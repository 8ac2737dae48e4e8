#pragma once
// The cancel on POSIX: a descriptor that becomes readable (a signal handler writes to a pipe).
namespace serial {

using CancelHandle = int;
inline constexpr CancelHandle kNoCancel = -1;

}  // namespace serial
