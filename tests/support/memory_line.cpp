#include "memory_line.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "serial/errors.hpp"
#include "serial/loop.hpp"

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

namespace {

// The radio's side of a loop: gone once the program's end has opened and closed again.
class LoopStream : public sim::Stream {
 public:
  explicit LoopStream(serial::LoopEnd& end) : end_(end) {}
  long Read(uint8_t* buffer, size_t size) override {
    const size_t n = end_.Read({buffer, size});
    if (n > 0) return static_cast<long>(n);
    return end_.Opens() > 0 && !end_.ProgramLine() ? -1 : 0;
  }
  bool Write(const uint8_t* bytes, size_t size) override {
    end_.Write({bytes, size});
    return true;
  }
  bool Wait(int64_t timeoutUs) override {
    end_.WaitReadable(timeoutUs, wake_.Handle());
    return true;
  }
  void Wake() override { wake_.Raise(); }

 private:
  serial::LoopEnd& end_;
  serial::Wakeup wake_;
};

// One opening: the loop's far end and the radio serving it on a thread of its own.
struct Session {
  Session(const std::string& name, const sim::RadioState& radio, const sim::ServerOptions& options)
      : end(name),
        server(
            radio, std::make_unique<LoopStream>(end),
            [this]() -> std::optional<sim::LineConfig> {
              const auto line = end.ProgramLine();
              if (!line) return std::nullopt;
              return ToSimLine(*line);
            },
            options) {}
  ~Session() {
    server.Stop();
    if (thread.joinable()) thread.join();
  }
  serial::LoopEnd end;
  sim::Server server;
  std::thread thread;
  std::atomic<bool> done{false};
};

}  // namespace

struct MemoryLineBackend::Shared {
  mutable std::mutex mutex;
  sim::RadioState radio;  // before the first opening
  sim::ServerOptions options;
  std::vector<Seen> seen;
  std::vector<std::shared_ptr<Session>> sessions;  // the newest last
  bool lineErrorPending = false;
  int opens = 0;
};

MemoryLineBackend::MemoryLineBackend(sim::RadioState radio, sim::ServerOptions options)
    : shared_(std::make_shared<Shared>()) {
  options.compareAllSettings = true;
  options.log = false;
  shared_->radio = radio;
  shared_->options = options;
}

MemoryLineBackend::~MemoryLineBackend() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    const std::lock_guard lock(shared_->mutex);
    sessions.swap(shared_->sessions);
  }
  sessions.clear();  // each radio stops here, before the state its frames go to
}

std::unique_ptr<serial::Line> MemoryLineBackend::Open(int portNo,
                                                      const serial::LineSettings& settings) {
  if (portNo <= 0) throw serial::CommError(serial::CommErrorCode::CannotOpen);
  // The shared lock is never held while a server's own lock is taken (its frame callback takes
  // the shared one inside its own): copy under one, then use the other.
  std::shared_ptr<Session> last;
  std::string name;
  sim::ServerOptions options;
  {
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->sessions.empty()) last = shared_->sessions.back();
    name = "memory-" + std::to_string(reinterpret_cast<uintptr_t>(shared_.get())) + "-" +
           std::to_string(++shared_->opens);
    options = shared_->options;
  }
  const sim::RadioState radio = last ? last->server.State() : Radio();
  auto session = std::make_shared<Session>(name, radio, options);
  // A weak hold: the shared state holds the session, whose server holds this.
  session->server.SetOnFrame(
      [weak = std::weak_ptr<Shared>(shared_)](const std::vector<uint8_t>& frame,
                                              const std::optional<sim::LineConfig>& line) {
        const std::shared_ptr<Shared> s = weak.lock();
        if (!s) return;
        const std::lock_guard lock(s->mutex);
        s->seen.push_back({frame, line.value_or(sim::LineConfig{})});
      });
  std::unique_ptr<serial::Line> line = serial::OpenLoopLine(name, settings);
  session->thread = std::thread([s = session.get()] {
    s->server.Serve();
    s->done = true;
  });
  std::vector<std::shared_ptr<Session>> ended;
  {
    const std::lock_guard lock(shared_->mutex);
    if (std::exchange(shared_->lineErrorPending, false)) session->end.RaiseLineError();
    // Openings that have ended go, but for the newest before this one.
    for (auto it = shared_->sessions.begin(); it != shared_->sessions.end();) {
      if ((*it)->done && *it != last) {
        ended.push_back(std::move(*it));
        it = shared_->sessions.erase(it);
      } else {
        ++it;
      }
    }
    shared_->sessions.push_back(std::move(session));
  }
  return line;  // `ended` joins their threads outside the lock
}

void MemoryLineBackend::InjectLineError() {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->sessions.empty()) {
    shared_->lineErrorPending = true;
  } else {
    shared_->sessions.back()->end.RaiseLineError();
  }
}

sim::RadioState MemoryLineBackend::Radio() const {
  std::shared_ptr<Session> last;
  {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->sessions.empty()) return shared_->radio;
    last = shared_->sessions.back();
  }
  return last->server.State();
}

std::vector<MemoryLineBackend::Seen> MemoryLineBackend::FramesSeen() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->seen;
}

int MemoryLineBackend::Opens() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->opens;
}
