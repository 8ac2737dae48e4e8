// Windows: the cancel's wait, on its event.
#include <windows.h>

#include "serial/cancel.hpp"

namespace serial {

bool WaitForCancel(CancelHandle cancel, int ms) {
  if (cancel == nullptr) {
    ::Sleep(static_cast<DWORD>(ms > 0 ? ms : 0));
    return false;
  }
  return ::WaitForSingleObject(cancel, static_cast<DWORD>(ms > 0 ? ms : 0)) == WAIT_OBJECT_0;
}

}  // namespace serial
