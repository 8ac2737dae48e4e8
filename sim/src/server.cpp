/*
 * Runs the radio in one loop that sleeps until bytes arrive or something is due. Frames cut from
 * the input go to Radio::React(), and its answers enter a queue ordered by time; latency, split
 * answers, paced bytes and noise are just later entries there. A new serial line rides on the
 * entry with the answer's last byte and is taken once that is written. The loop holds the mutex
 * while it works and releases it while it waits, which lets State() and SetState() in from other
 * threads.
 */
#include "sim/server.hpp"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr auto kStaleInput = std::chrono::milliseconds(300);  // a frame never pauses this long

std::string Describe(const LineConfig& l) {
  char b[48];
  std::snprintf(b, sizeof b, "%d %d%c%d", l.baud, l.dataBits, l.parity, l.stopBits);
  return b;
}

}  // namespace

Server::Server(RadioState state, std::unique_ptr<Stream> stream, LineProbe programLine,
               ServerOptions options)
    : radio_(state),
      stream_(std::move(stream)),
      programLine_(std::move(programLine)),
      options_(options),
      random_(options.seed) {}

Server::~Server() = default;

void Server::Stop() {
  // The flag goes first: the woken loop checks it right after the wait.
  stop_ = true;
  stream_->Wake();
}

RadioState Server::State() const {
  std::lock_guard lock(mutex_);
  return radio_.state();
}

void Server::SetState(const RadioState& state) {
  std::lock_guard lock(mutex_);
  radio_.state() = state;
}

void Server::Log(const char* direction, const std::vector<uint8_t>& bytes,
                 const std::string& meaning) const {
  if (!options_.log) return;
  std::fprintf(stderr, "radioset-sim %s %s%s%s\n", direction, Hex(bytes).c_str(),
               meaning.empty() ? "" : "  ", meaning.c_str());
}

bool Server::Matches(const LineConfig& program) const {
  const LineConfig& own = radio_.state().line;
  if (options_.compareAllSettings) return program == own;
  return program.baud == own.baud && program.stopBits == own.stopBits;
}

void Server::Schedule(Output out) {
  // upper_bound puts an entry after those with the same time, so answers to two requests from one
  // read keep their order.
  auto at = std::upper_bound(outputs_.begin(), outputs_.end(), out.at,
                             [](Clock::time_point t, const Output& o) { return t < o.at; });
  outputs_.insert(at, std::move(out));
}

// Called with mutex_ held. The observer and the line probe run under it too, so they must not call
// State() or SetState().
void Server::OnFrame(const std::vector<uint8_t>& frame, Clock::time_point now) {
  const std::optional<LineConfig> program = programLine_ ? programLine_() : std::nullopt;
  if (onFrame_) onFrame_(frame, program);
  // When the program's line is not known, the frame is taken as matching.
  if (program && !Matches(*program)) {
    Log("<-", frame,
        "ignored: the line is at " + Describe(*program) + ", the radio at " +
            Describe(radio_.state().line));
    if (options_.garbageOnMismatch) {
      std::vector<uint8_t> garbage(frame.size());
      for (auto& b : garbage) b = static_cast<uint8_t>(random_());
      Schedule({now + std::chrono::milliseconds(options_.latencyMs), garbage, {}, false});
    }
    return;
  }
  if (radio_.state().silent) {
    Log("<-", frame, "ignored: silent since its serial rate changed");
    return;
  }
  Reaction r = radio_.React(frame);
  Log("<-", frame, r.meaning);
  if (r.startRssi) {
    rssi_ = true;
    nextRssi_ = now + std::chrono::milliseconds(options_.rssiPeriodMs);
  }
  if (r.stopRssi) rssi_ = false;
  if (r.answer.empty()) return;
  // A dropped answer takes its new serial line with it, so the radio stays at the old one, while
  // changes React() has made in the state remain.
  if (options_.dropRate > 0 &&
      std::uniform_real_distribution<double>(0, 1)(random_) < options_.dropRate) {
    Log("  ", r.answer, "answer dropped");
    return;
  }
  auto at = now + std::chrono::milliseconds(options_.latencyMs);
  if (options_.pace) {
    // At 9600 bit/s a byte takes 1041 us: a 6-byte request puts the answer's start 6246 us after
    // the latency, and the first byte is sent 1041 us later.
    const auto byteTime = std::chrono::microseconds(10'000'000 / radio_.state().line.baud);
    at += byteTime * static_cast<long>(frame.size());
    Log("->", r.answer, "paced, from now on");
    for (size_t i = 0; i < r.answer.size(); ++i) {
      const bool last = i + 1 == r.answer.size();
      Schedule({at + byteTime * static_cast<long>(i + 1),
                {r.answer[i]},
                last ? r.newLine : std::nullopt,
                last});
    }
    // Leaves before the split and the noise, which therefore have no effect on a paced line.
    return;
  }
  if (options_.splitPauseMs > 0 && r.answer.size() > 1) {
    const auto half = static_cast<long>(r.answer.size() / 2);
    Schedule({at, std::vector<uint8_t>(r.answer.begin(), r.answer.begin() + half), {}, false});
    Schedule({at + std::chrono::milliseconds(options_.splitPauseMs),
              std::vector<uint8_t>(r.answer.begin() + half, r.answer.end()), r.newLine, true});
  } else {
    Schedule({at, r.answer, r.newLine, true});
  }
  if (options_.noiseBytes > 0) {
    std::vector<uint8_t> noise(static_cast<size_t>(options_.noiseBytes));
    for (auto& b : noise) b = static_cast<uint8_t>(random_());
    Schedule({at + std::chrono::milliseconds(options_.splitPauseMs + 150), noise, {}, false});
  }
}

void Server::Serve() {
  uint8_t buffer[512];
  Clock::time_point lastInput{};
  while (!stop_) {
    int64_t timeoutUs = -1;
    {
      std::lock_guard lock(mutex_);
      auto next = Clock::time_point::max();
      if (!outputs_.empty()) next = outputs_.front().at;
      if (rssi_) next = std::min(next, nextRssi_);
      if (next != Clock::time_point::max()) {
        // Rounded up, so the wait does not end a fraction of a microsecond early and spin. An
        // overdue entry gives 0, and a wait cut off at 60 s just goes round again.
        const auto us = std::chrono::ceil<std::chrono::microseconds>(next - Clock::now()).count();
        timeoutUs = std::clamp<int64_t>(us, 0, 60'000'000);
      }
    }
    if (!stream_->Wait(timeoutUs) || stop_) return;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const long n = stream_->Read(buffer, sizeof buffer);
    if (n < 0) return;
    if (n > 0) {
      // After a longer pause the splitter starts afresh; a broken frame left in it would otherwise
      // take the next request's bytes as its own.
      if (now - lastInput > kStaleInput) splitter_.Reset();
      lastInput = now;
      splitter_.Push(buffer, static_cast<size_t>(n));
      while (auto frame = splitter_.Next()) OnFrame(*frame, now);
    }
    while (!outputs_.empty() && outputs_.front().at <= now) {
      Output out = std::move(outputs_.front());
      outputs_.pop_front();
      if (!stream_->Write(out.bytes.data(), out.bytes.size())) return;
      if (!options_.pace)
        Log("->", out.bytes, out.countsAsAnswer ? "" : "(part, noise or garbage)");
      if (out.newLine) {
        radio_.state().line = *out.newLine;
        radio_.state().silent = options_.silentAfterLineChange;
      }
      // A split or paced answer counts once, by its last part. Entries still queued when the plug
      // is pulled are not sent.
      if (out.countsAsAnswer && options_.pullPlugAfter > 0 &&
          ++answers_ >= options_.pullPlugAfter) {
        if (options_.log) std::fprintf(stderr, "radioset-sim: pulling the plug\n");
        if (onPullPlug_) onPullPlug_();
        return;
      }
    }
    if (rssi_ && nextRssi_ <= now) {
      const std::vector<uint8_t> rssi = {static_cast<uint8_t>(40 + random_() % 60)};
      if (!stream_->Write(rssi.data(), 1)) return;
      // Counted from now, not from the time that was due, so a late round delays the bytes instead
      // of bunching them.
      nextRssi_ = now + std::chrono::milliseconds(options_.rssiPeriodMs);
    }
  }
}

}  // namespace sim
