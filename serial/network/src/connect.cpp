// Reaching a network port's server: a lookup bound by the deadline and the cancel, and the race
// of its addresses.
#include "connect.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "serial/deadline.hpp"
#include "serial/errors.hpp"
#include "tls.hpp"

namespace serial::net {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Said Seconds(int ms) {
  return Said(Phrase::Seconds,
              {Said::Fact(std::to_string(ms / 1000) +
                          (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : ""))});
}

// A lookup still running at the deadline or the cancel is left to finish alone; it touches
// nothing but its own state.
std::vector<Endpoint> LookUp(const NetworkPort& port, const NetworkTimeouts& timeouts,
                             Clock::time_point deadline, CancelHandle cancel) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<Endpoint> endpoints;
    std::string error;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, port, resolve = timeouts.resolve] {
    std::vector<Endpoint> endpoints;
    std::string error;
    if (resolve) {
      for (const NetworkAddress& a : resolve(port)) {
        std::vector<Endpoint> one = Resolve(a.host, a.port, error);
        endpoints.insert(endpoints.end(), one.begin(), one.end());
      }
    } else {
      endpoints = Resolve(port.host, port.port, error);
    }
    std::lock_guard lock(shared->mutex);
    shared->endpoints = std::move(endpoints);
    shared->error = std::move(error);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  for (;;) {
    const auto slice = std::min(Clock::now() + std::chrono::milliseconds(10), deadline);
    if (shared->done.wait_until(lock, slice, [&] { return shared->finished; })) break;
    if (WaitForCancel(cancel, 0)) throw OpenCancelled();
    if (Clock::now() >= deadline)
      RefuseOpen(port, ETIMEDOUT, Said(Phrase::LookupTimedOut, {Seconds(timeouts.connectMs)}),
                 NetworkFailure::TimedOut);
  }
  if (shared->endpoints.empty())
    RefuseOpen(port, 0,
               shared->error.empty()
                   ? Said(Phrase::NameDoesNotResolve)
                   : Said(Phrase::NameDoesNotResolveWhy, {Said::Fact(shared->error)}),
               NetworkFailure::NoSuchName);
  return shared->endpoints;
}

namespace {

// RFC 8305's order: the families take turns, starting with the first address's.
std::vector<Endpoint> Interleaved(const std::vector<Endpoint>& endpoints) {
  std::vector<Endpoint> first, other, out;
  const bool firstIs6 = endpoints.front().ipv6;
  for (const Endpoint& e : endpoints) (e.ipv6 == firstIs6 ? first : other).push_back(e);
  for (size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

// The connections under way to a port's addresses. The first to connect is taken; the race
// closes the others however it ends.
class Race {
 public:
  Race(const NetworkPort& port, const NetworkTimeouts& timeouts, Clock::time_point deadline,
       std::vector<Endpoint> endpoints, CancelHandle cancel)
      : port_(port),
        timeouts_(timeouts),
        deadline_(deadline),
        endpoints_(std::move(endpoints)),
        cancel_(cancel) {}
  ~Race() {
    for (const Socket s : trying_) CloseSocket(s);
  }
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;

  Socket Run() {
    for (;;) {
      if (next_ < endpoints_.size() && (trying_.empty() || Clock::now() >= nextStart_)) {
        bool failedAtOnce = false;
        if (const Socket s = StartNext(failedAtOnce); s != kNoSocket) return s;
        if (failedAtOnce) continue;  // the next address without delay
      }
      if (trying_.empty()) {
        if (next_ < endpoints_.size()) continue;
        RefuseOpen(port_, lastError_, Said::Fact(lastWords_),
                   lastError_ == ECONNREFUSED ? NetworkFailure::Refused
                   : lastError_ == ETIMEDOUT  ? NetworkFailure::TimedOut
                                              : NetworkFailure::None);
      }
      if (Clock::now() >= deadline_)
        RefuseOpen(port_, ETIMEDOUT, Said(Phrase::ConnectTimedOut, {Seconds(timeouts_.connectMs)}),
                   NetworkFailure::TimedOut);
      if (const Socket s = WaitForOne(); s != kNoSocket) return s;
    }
  }

 private:
  // Starts the next address: its socket when it connected at once, else kNoSocket (and whether
  // it failed at once).
  Socket StartNext(bool& failedAtOnce) {
    bool connected = false;
    const Socket s = StartConnect(endpoints_[next_++], connected);
    if (s == kNoSocket) {
      lastError_ = errno;
      lastWords_ = LastConnectWords();
      failedAtOnce = true;
      return kNoSocket;
    }
    if (connected) return s;
    trying_.push_back(s);
    nextStart_ = Clock::now() + std::chrono::milliseconds(timeouts_.attemptDelayMs);
    return kNoSocket;
  }

  // Waits until one under way finishes or the next address is due: its socket when it connected.
  Socket WaitForOne() {
    const auto until = next_ < endpoints_.size() ? std::min(nextStart_, deadline_) : deadline_;
    size_t finished = 0;
    int error = 0;
    const Waited w = WaitConnects(trying_, MsUntil(until), cancel_, finished, error);
    if (w == Waited::Cancelled) throw OpenCancelled();
    if (w != Waited::Ready) return kNoSocket;
    const Socket s = trying_[finished];
    trying_.erase(trying_.begin() + static_cast<long>(finished));
    if (error == 0) return s;
    CloseSocket(s);
    lastError_ = error;
    lastWords_ = LastConnectWords();
    nextStart_ = Clock::now();  // a failure starts the next address at once
    return kNoSocket;
  }

  const NetworkPort& port_;
  const NetworkTimeouts& timeouts_;
  const Clock::time_point deadline_;
  const std::vector<Endpoint> endpoints_;
  const CancelHandle cancel_;
  std::vector<Socket> trying_;
  size_t next_ = 0;
  Clock::time_point nextStart_ = Clock::now();
  int lastError_ = ETIMEDOUT;
  std::string lastWords_;
};

}  // namespace

Socket Connect(const NetworkPort& port, const NetworkTimeouts& timeouts, CancelHandle cancel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeouts.connectMs);
  std::vector<Endpoint> endpoints = Interleaved(LookUp(port, timeouts, deadline, cancel));
  return Race(port, timeouts, deadline, std::move(endpoints), cancel).Run();
}

}  // namespace serial::net
