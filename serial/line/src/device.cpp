/*
 * Runs a serial line on an I/O thread and passes packages between it and the owner's thread
 * through two queues guarded by mutex_. An open, direct or in the background, ends in Adopt, which
 * starts Run. Run waits on the line and the wake-up together, gathers bytes into a package until
 * the line falls quiet, and writes out the front of the sending queue. What happens is told to the
 * owner through the executor. Close stops and joins the thread before it frees the line and the
 * wake-up that the thread uses.
 */
#include "serial/device.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <system_error>

#include "serial/deadline.hpp"
#include "serial/errors.hpp"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamplePeriodMs = 200;  // how often driver counters are looked at while idle

}  // namespace

SerialDevice::SerialDevice(std::shared_ptr<Backend> backend, Executor post)
    : backend_(std::move(backend)),
      post_(std::move(post)),
      handBack_(std::make_shared<HandBack>(post_)) {}

SerialDevice::~SerialDevice() {
  CloseIfOpen();
  handBack_->Release();  // an open still under way hands its line back to no one
}

void SerialDevice::CloseIfOpen() {
  opening_ = false;  // a background open still under way is cancelled
  if (open_) Close();
}

void SerialDevice::OpenInBackground(std::function<void(std::exception_ptr)> done) {
  // An open or opening device makes this a no-op: done is not called for the second request.
  if (Active() || opening_) return;
  if (OpensAtOnce()) {
    try {
      SetActive(true);
    } catch (...) {
      done(std::current_exception());
      return;
    }
    done(nullptr);
    return;
  }
  CloseIfOpen();
  opening_ = true;
  // The number tells a cancelled open from a newer one. If open 1 is cancelled and open 2 begins,
  // opening_ is true again when 1 reports, but 1 is not 2, so its line is dropped.
  const uint64_t generation = ++openGeneration_;
  struct Opened {
    std::unique_ptr<Line> line;
    std::exception_ptr error;
  };
  try {
    // The work gets copies of the backend, port and settings and never touches the device, which
    // may be gone before the open ends. Its exception travels back inside Opened.
    HandBack::Run<Opened>(
        handBack_,
        [backend = backend_, portNo = portNo_, settings = settings_] {
          Opened o;
          try {
            o.line = backend->Open(portNo, settings);
          } catch (...) {
            o.error = std::current_exception();
          }
          return o;
        },
        [this, generation, done](Opened o) {  // a copy: without a thread, done says so below
          // On the owner's thread, the device still there: the latest open, not cancelled.
          if (!opening_ || openGeneration_ != generation) return;
          opening_ = false;
          if (o.error) {
            done(o.error);
            return;
          }
          try {
            Adopt(std::move(o.line));
          } catch (...) {
            done(std::current_exception());
            return;
          }
          done(nullptr);
        });
  } catch (const std::system_error&) {
    // No thread for the open: it fails as an open whose I/O thread cannot start.
    opening_ = false;
    done(std::make_exception_ptr(CommError(CommErrorCode::ReadThread)));
  }
}

// The port and the line settings are handed over only at an open, so each of these setters closes
// the device first, even for an unchanged value, and leaves it closed.
void SerialDevice::SetPortNo(int portNo) {
  CloseIfOpen();
  portNo_ = portNo;
}
void SerialDevice::SetBaud(TBaudRate baud) {
  CloseIfOpen();
  settings_.baud = baud;
}
void SerialDevice::SetByteSize(uint8_t size) {
  CloseIfOpen();
  settings_.byteSize = size;
}
void SerialDevice::SetParity(TParity parity) {
  CloseIfOpen();
  settings_.parity = parity;
}
void SerialDevice::SetStopBits(TStopBits stopBits) {
  CloseIfOpen();
  settings_.stopBits = stopBits;
}
void SerialDevice::SetPackageInterval(int ms) {
  interval_ = std::max(1, ms);
  // The I/O thread may be in a wait computed from the old interval; waking it makes it compute a
  // new one.
  if (open_) Wake();
}

void SerialDevice::SetActive(bool active) {
  if (!active) {
    CloseIfOpen();
    return;
  }
  if (Active()) return;
  CloseIfOpen();  // a device that disappeared is released before it is opened again
  Adopt(backend_->Open(portNo_, settings_));
}

void SerialDevice::Adopt(std::unique_ptr<Line> line) {
  // Made before any member changes, so a throw here leaves the device as it was and frees the new
  // line with the parameter.
  auto wake = std::make_unique<Wakeup>();  // throws CommError (ReadEvent)
  {
    std::lock_guard lock(mutex_);
    received_.clear();
    sending_.clear();
  }
  line_ = std::move(line);
  wake_ = std::move(wake);
  // Both flags are reset before the thread starts, since Run reads stop_ at once and may set
  // lost_.
  stop_ = false;
  lost_ = false;
  try {
    io_ = std::thread(&SerialDevice::Run, this);
  } catch (const std::system_error&) {
    wake_.reset();
    line_.reset();
    throw CommError(CommErrorCode::ReadThread);
  }
  // Set only once the thread runs: after a failed start CloseIfOpen must not reach Close, which
  // uses line_.
  open_ = true;
}

void SerialDevice::Close() {
  // The flag goes up before the wake-up, so the woken thread sees it and does not go back to a
  // wait without limit.
  stop_ = true;
  Wake();
  if (io_.joinable()) io_.join();  // the thread wakes at once: it never blocks but in its wait
  line_->DiscardOutput();
  line_.reset();
  wake_.reset();
  open_ = false;
  {
    std::lock_guard lock(mutex_);
    received_.clear();
    sending_.clear();
  }
  Notify(events::kClosed);
}

void SerialDevice::Wake() const {
  if (wake_) wake_->Raise();
}

int SerialDevice::WritePackage(const uint8_t* bytes, int length) {
  if (!Active() || length <= 0) return 0;
  // A longer package is cut to kPackageSize; the returned count tells the caller how much was
  // queued, and 0 that the queue was full.
  const int n = std::min(length, kPackageSize);
  {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(sending_.size()) >= kMaxWaiting) return 0;
    sending_.emplace_back(bytes, bytes + n);
  }
  Wake();
  return n;
}

int SerialDevice::ReadPackage(uint8_t* buffer, int capacity) {
  if (!Active() || capacity <= 0) return 0;
  std::vector<uint8_t> package;
  {
    std::lock_guard lock(mutex_);
    if (received_.empty()) return 0;
    package = std::move(received_.front());
    received_.pop_front();
  }
  // The package has already left the queue, so bytes beyond capacity are lost to later calls.
  const int n = std::min(capacity, static_cast<int>(package.size()));
  std::memcpy(buffer, package.data(), static_cast<size_t>(n));
  return n;
}

void SerialDevice::Notify(uint32_t bits) {
  if (bits == 0 || !post_) return;
  // The handler is copied now, so replacing onPackage_ later does not affect a notification
  // already posted.
  post_([handler = onPackage_, bits] {
    if (handler) handler(bits);
  });
}

// State of the I/O thread alone, kept across turns of Run and therefore used without the lock.
// sentOfFront is how much of the front package is written: after 60 of 100 bytes the next write
// starts at 60.
struct SerialDevice::Reception {
  std::vector<uint8_t> package;
  bool havePackage = false;
  Clock::time_point lastByte{};
  size_t sentOfFront = 0;
};

// Milliseconds to wait, -1 for no limit. With an interval of 500 and the last byte 20 ms ago about
// 480 remain, cut to 200 when the line needs sampling.
int SerialDevice::PollTimeout(const Reception& r) const {
  int timeout = -1;
  if (r.havePackage) {
    const auto due = r.lastByte + std::chrono::milliseconds(interval_.load());
    timeout = MsUntil(due);
  }
  if (line_->NeedsPeriodicSampling() && (timeout < 0 || timeout > kSamplePeriodMs))
    timeout = kSamplePeriodMs;
  return timeout;
}

bool SerialDevice::ReadArrived(Reception& r) {
  uint32_t bits = 0;
  bool gone = false;
  uint8_t chunk[kReadChunkBytes];
  for (;;) {
    const IoResult got = line_->Read(chunk);
    if (got.moved()) {
      const uint8_t* end = chunk + got.bytes;
      if (std::find(static_cast<const uint8_t*>(chunk), end, uint8_t{0}) != end)
        bits |= events::kEventChar;
      // Once the package is full, further bytes are read and dropped, yet still move lastByte, so
      // the package ends only when the line falls quiet.
      const size_t room = kPackageSize - r.package.size();
      r.package.insert(r.package.end(), chunk, chunk + std::min(room, got.bytes));
      r.havePackage = true;
      r.lastByte = Clock::now();
      continue;
    }
    // A hang-up is the line's end, and a failure (EIO, ENXIO: a device that was pulled) too.
    gone = got.kind != IoResult::Kind::Again;
    break;
  }
  Notify(bits | line_->SampleEvents());
  return !gone;
}

bool SerialDevice::WriteFront(Reception& r) {
  std::vector<uint8_t>* front = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!sending_.empty()) front = &sending_.front();
  }
  // Only this thread pops, and the window only appends, so front stays valid unlocked.
  if (front == nullptr) return true;
  const IoResult sent = line_->Write(std::span(*front).subspan(r.sentOfFront));
  if (sent.moved())
    r.sentOfFront += sent.bytes;
  else if (sent.kind != IoResult::Kind::Again)
    return false;
  if (r.sentOfFront < front->size()) return true;
  r.sentOfFront = 0;
  bool empty;
  {
    std::lock_guard lock(mutex_);
    // The package leaves the queue only when fully written, so until then it counts towards
    // kMaxWaiting.
    sending_.pop_front();
    empty = sending_.empty();
  }
  if (empty) Notify(events::kTxEmpty);
  return true;
}

// Silence alone ends a package: with an interval of 50 ms, bytes at 0, 10 and 40 ms make one
// package, ended at about 90 ms.
void SerialDevice::EndPackageIfQuiet(Reception& r) {
  if (!r.havePackage || Clock::now() - r.lastByte < std::chrono::milliseconds(interval_.load()))
    return;
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    // With kMaxWaiting packages unread, the new one is discarded and no kPackage is sent for it.
    if (static_cast<int>(received_.size()) < kMaxWaiting) {
      received_.push_back(std::move(r.package));
      queued = true;
    }
  }
  r.package = {};
  r.package.reserve(kPackageSize);
  r.havePackage = false;
  if (queued) Notify(events::kPackage);
}

void SerialDevice::Run() {
  Reception r;
  r.package.reserve(kPackageSize);
  // Only marks the loss and tells the owner; the line and the ended thread stay until the owner's
  // thread closes the device.
  const auto lose = [&] {
    lost_ = true;
    if (post_ && onLost_) post_(onLost_);
  };
  while (!stop_) {
    // Writability is asked for only when something is queued; an idle line is nearly always
    // writable and would end every wait at once.
    bool wantOutput;
    {
      std::lock_guard lock(mutex_);
      wantOutput = !sending_.empty();
    }
    const Line::Ready ready = line_->Wait(wantOutput, PollTimeout(r), wake_->Handle());
    if (ready.failed) return lose();
    if (stop_) break;
    if (ready.woken) wake_->Clear();
    if (ready.readable) {
      // A hang-up or an error with nothing left to read would wake the wait forever: the read
      // says the line is gone.
      if (!ReadArrived(r)) return lose();
    } else if (line_->NeedsPeriodicSampling()) {
      Notify(line_->SampleEvents());
    }
    if (ready.writable && !WriteFront(r)) return lose();
    // Comes after the read, so bytes that arrived just as the interval ran out still join the
    // package.
    EndPackageIfQuiet(r);
  }
}

}  // namespace serial
