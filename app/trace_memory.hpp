#pragma once
// What went over the line since the program started: the newest kEntries packages and port
// events, kept raw (time, direction, bytes) so that nothing is formatted on the serial path. The
// trace window shows them when it is first opened, so it tells what led to a failure.
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

class TraceMemory {
 public:
  static constexpr size_t kEntries = 1000;
  enum class Kind : uint8_t { Sent, Received, Event };
  struct Entry {
    std::chrono::system_clock::time_point time;
    Kind kind = Kind::Event;
    std::vector<uint8_t> bytes;  // a package; its capacity is kept for the next one in the slot
    bool ignored = false;        // dropped by the line-error gate
    bool rssi = false;           // received in receive-test mode
    QString event;
  };

  void RecordPackage(Kind kind, std::span<const uint8_t> bytes, bool ignored, bool rssi) {
    Entry& e = Next();
    e.kind = kind;
    e.bytes.assign(bytes.begin(), bytes.end());
    e.ignored = ignored;
    e.rssi = rssi;
    e.event.clear();
  }
  void RecordEvent(const QString& text) {
    Entry& e = Next();
    e.kind = Kind::Event;
    e.bytes.clear();
    e.event = text;
  }
  size_t Size() const { return count_; }
  // The newest entry; only when Size() > 0.
  const Entry& Last() const { return ring_[(next_ + kEntries - 1) % kEntries]; }
  // Oldest first.
  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < count_; ++i) f(ring_[(next_ + kEntries - count_ + i) % kEntries]);
  }

 private:
  Entry& Next() {
    Entry& e = ring_[next_];
    e.time = std::chrono::system_clock::now();
    next_ = (next_ + 1) % kEntries;
    if (count_ < kEntries) ++count_;
    return e;
  }
  std::array<Entry, kEntries> ring_{};
  size_t next_ = 0;
  size_t count_ = 0;
};
