#include <poll.h>

#include "database.hpp"

namespace records {

bool WaitForSocket(int socket, bool forWriting, int ms) {
  pollfd p{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  return ::poll(&p, 1, ms) != 0;  // an error is for libpq's next step to say
}

}  // namespace records
