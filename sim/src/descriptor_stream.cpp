// POSIX: the radio served on a non-blocking descriptor (a pty master), woken through an eventfd.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "sim/pty_host.hpp"
#include "sim/server.hpp"

namespace sim {
namespace {

class DescriptorStreamImpl : public Stream {
 public:
  explicit DescriptorStreamImpl(int fd)
      : fd_(fd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~DescriptorStreamImpl() override { ::close(wakeFd_); }

  long Read(uint8_t* buffer, size_t size) override {
    if (!readable_) return 0;
    readable_ = false;
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EIO) {
      // A pty master reads EIO while no slave is open; the host's own slave prevents that, but a
      // short pause keeps a lost slave from turning this into a busy loop.
      ::usleep(50000);
      return 0;
    }
    return n == 0 || (errno != EAGAIN && errno != EINTR) ? -1 : 0;
  }

  bool Write(const uint8_t* bytes, size_t size) override {
    return ::write(fd_, bytes, size) >= 0 || errno == EAGAIN;
  }

  bool Wait(int64_t timeoutUs) override {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Microseconds: a paced answer's bytes are 260 us apart at 38400 bit/s.
    const timespec wait{static_cast<time_t>(timeoutUs / 1'000'000),
                        static_cast<long>(timeoutUs % 1'000'000 * 1000)};
    if (::ppoll(fds, 2, timeoutUs < 0 ? nullptr : &wait, nullptr) < 0) return errno == EINTR;
    if (fds[0].revents & POLLNVAL) return false;
    readable_ = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
  }

  void Wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }

 private:
  int fd_;
  int wakeFd_;
  bool readable_ = false;
};

}  // namespace

std::unique_ptr<Stream> DescriptorStream(int fd) {
  return std::make_unique<DescriptorStreamImpl>(fd);
}

}  // namespace sim
