#pragma once
// The cancel on Windows: a manual-reset event that the console's control handler sets.
namespace serial {

using CancelHandle = void*;  // a HANDLE
inline const CancelHandle kNoCancel = nullptr;

}  // namespace serial
