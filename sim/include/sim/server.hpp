#pragma once
// Serves the radio on a byte stream (a pty master or the far end of a line in memory): splits
// the incoming bytes into frames, answers those that arrive at the radio's own line settings, and
// streams RSSI bytes during the receive test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

#include "sim/radio.hpp"

namespace sim {

struct ServerOptions {
  int latencyMs = 5;      // before each answer
  int noiseBytes = 0;     // random bytes sent 150 ms after each answer
  int splitPauseMs = 0;   // an answer split in two halves this far apart
  int pullPlugAfter = 0;  // close the line after this many answers (0: never)
  double dropRate = 0.0;  // share of answers never sent
  bool garbageOnMismatch = false;
  // A radio that takes a new serial rate and is heard no more (a rate its adapter cannot make).
  bool silentAfterLineChange = false;
  bool compareAllSettings = false;  // a pty keeps only rate and stop bits
  int rssiPeriodMs = 150;
  // Emulate the line: answer after the request's line time, one byte each 10 bit times.
  bool pace = false;
  bool log = true;
  unsigned seed = 1;
};

// The byte stream the radio is served on.
class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes read (more than 0), 0 when none are there now, -1 when the stream is gone.
  virtual long Read(uint8_t* buffer, size_t size) = 0;
  // False when the stream is gone.
  virtual bool Write(const uint8_t* bytes, size_t size) = 0;
  // Waits up to timeoutUs (negative: no limit) for bytes, the stream's end or Wake(); false when
  // the wait itself failed.
  virtual bool Wait(int64_t timeoutUs) = 0;
  // Ends a Wait at once, from any thread.
  virtual void Wake() = 0;
};

class Server {
 public:
  using LineProbe = std::function<std::optional<LineConfig>()>;
  Server(RadioState state, std::unique_ptr<Stream> stream, LineProbe programLine,
         ServerOptions options);
  ~Server();

  // Serves until Stop() is called, the stream fails, or the plug is pulled.
  void Serve();
  void Stop();

  // Called instead of further serving when the plug is pulled.
  void SetOnPullPlug(std::function<void()> f) { onPullPlug_ = std::move(f); }
  // Sees every frame received, with the program's line settings at that moment.
  using FrameObserver =
      std::function<void(const std::vector<uint8_t>& frame, const std::optional<LineConfig>& line)>;
  void SetOnFrame(FrameObserver f) { onFrame_ = std::move(f); }

  RadioState State() const;
  void SetState(const RadioState& state);

 private:
  using Clock = std::chrono::steady_clock;
  struct Output {
    Clock::time_point at;
    std::vector<uint8_t> bytes;
    std::optional<LineConfig> newLine;
    bool countsAsAnswer = false;
  };
  void OnFrame(const std::vector<uint8_t>& frame, Clock::time_point now);
  void Schedule(Output out);
  bool Matches(const LineConfig& program) const;
  void Log(const char* direction, const std::vector<uint8_t>& bytes,
           const std::string& meaning) const;

  mutable std::mutex mutex_;
  Radio radio_;
  std::unique_ptr<Stream> stream_;
  LineProbe programLine_;
  ServerOptions options_;
  std::function<void()> onPullPlug_;
  FrameObserver onFrame_;
  std::atomic<bool> stop_{false};
  FrameSplitter splitter_;
  std::deque<Output> outputs_;
  bool rssi_ = false;
  Clock::time_point nextRssi_{};
  int answers_ = 0;
  std::mt19937 random_;
};

}  // namespace sim
