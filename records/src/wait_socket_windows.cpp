#include <winsock2.h>

#include "database.hpp"

namespace records {

bool WaitForSocket(int socket, bool forWriting, int ms) {
  WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM),
              0};
  return ::WSAPoll(&p, 1, ms) != 0;  // an error is for libpq's next step to say
}

}  // namespace records
