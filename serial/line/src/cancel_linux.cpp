// POSIX: the cancel's wait, on its descriptor.
#include <poll.h>

#include "poll_posix.hpp"
#include "serial/cancel.hpp"

namespace serial {

bool WaitForCancel(CancelHandle cancel, int ms) {
  pollfd p{cancel, POLLIN, 0};
  return PollMs(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

}  // namespace serial
