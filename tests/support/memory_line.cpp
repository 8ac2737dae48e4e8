#include "memory_line.hpp"

#include "serial/line_posix.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "serial/errors.hpp"

sim::LineConfig ToSimLine(const serial::LineSettings& s) {
  sim::LineConfig l;
  l.baud = serial::BaudValue(s.baud);
  l.dataBits = s.byteSize;
  l.parity = s.parity == serial::TParity::ptOddParity    ? 'O'
             : s.parity == serial::TParity::ptEvenParity ? 'E'
                                                         : 'N';
  l.stopBits = s.stopBits == serial::TStopBits::sbTwoStopBit ? 2 : 1;
  return l;
}

struct MemoryLineBackend::Shared {
  mutable std::mutex mutex;
  sim::RadioState radio;
  sim::ServerOptions options;
  std::vector<Seen> seen;
  std::atomic<bool> lineError{false};
  int opens = 0;
};

class MemoryLine : public serial::DescriptorLine {
 public:
  MemoryLine(std::shared_ptr<MemoryLineBackend::Shared> shared,
             const serial::LineSettings& settings)
      : shared_(std::move(shared)) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      throw serial::CommError(serial::CommErrorCode::CannotOpen);
    }
    deviceFd_ = fd_ = fds[0];
    radioFd_ = fds[1];
    ::fcntl(deviceFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(radioFd_, F_SETFL, O_NONBLOCK);
    const sim::LineConfig line = ToSimLine(settings);
    // The shared lock is never held while the server's own lock is taken (its frame callback
    // takes the shared one inside its own): copy under one, then use the other.
    sim::ServerOptions options;
    sim::RadioState radio;
    {
      std::lock_guard lock(shared_->mutex);
      options = shared_->options;
      radio = shared_->radio;
      ++shared_->opens;
    }
    server_ = std::make_unique<sim::Server>(
        radio, radioFd_, [line] { return std::optional<sim::LineConfig>(line); }, options);
    server_->SetOnFrame([s = shared_, line](const std::vector<uint8_t>& frame,
                                            const std::optional<sim::LineConfig>&) {
      std::lock_guard lock(s->mutex);
      s->seen.push_back({frame, line});
    });
    thread_ = std::thread([this] { server_->Serve(); });
  }
  ~MemoryLine() override {
    server_->Stop();
    thread_.join();
    const sim::RadioState radio = server_->State();
    {
      std::lock_guard lock(shared_->mutex);
      shared_->radio = radio;
    }
    ::close(deviceFd_);
    ::close(radioFd_);
  }
  bool NeedsPeriodicSampling() const override { return false; }
  void DiscardOutput() override {}
  uint32_t SampleEvents() override {
    return shared_->lineError.exchange(false) ? serial::events::kLineError : 0;
  }

 private:
  std::shared_ptr<MemoryLineBackend::Shared> shared_;
  int deviceFd_ = -1;
  int radioFd_ = -1;
  std::unique_ptr<sim::Server> server_;
  std::thread thread_;
};

MemoryLineBackend::MemoryLineBackend(sim::RadioState radio, sim::ServerOptions options)
    : shared_(std::make_shared<Shared>()) {
  options.compareAllSettings = true;
  options.log = false;
  shared_->radio = radio;
  shared_->options = options;
}

MemoryLineBackend::~MemoryLineBackend() = default;

std::unique_ptr<serial::Line> MemoryLineBackend::Open(int portNo,
                                                      const serial::LineSettings& settings) {
  if (portNo <= 0) throw serial::CommError(serial::CommErrorCode::CannotOpen);
  return std::make_unique<MemoryLine>(shared_, settings);
}

void MemoryLineBackend::InjectLineError() {
  shared_->lineError = true;
}

sim::RadioState MemoryLineBackend::Radio() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->radio;
}

std::vector<MemoryLineBackend::Seen> MemoryLineBackend::FramesSeen() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->seen;
}

int MemoryLineBackend::Opens() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opens;
}
