#pragma once
// Reading a line whose server floods it, for 1.5 s: every wait must end within its deadline (at
// most 500 ms a look), and the program's memory (as the platform counts it) is sampled throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

#include "serial/backend.hpp"

struct FloodReading {
  size_t read = 0;  // bytes read
  long before = 0;  // KiB at the start
  long most = 0;    // the most KiB seen
};

inline FloodReading ReadFlood(serial::Line& line, const std::function<long()>& memoryKiB) {
  FloodReading r;
  uint8_t buffer[512];
  r.before = r.most = memoryKiB();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    const auto asked = std::chrono::steady_clock::now();
    const auto ready = line.WaitReadable(20'000, serial::kNoCancel);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    if (ready == serial::Line::Readiness::Ready) {
      const serial::IoResult got = line.Read(buffer);
      if (got.moved()) r.read += got.bytes;
    }
    r.most = std::max(r.most, memoryKiB());
  }
  return r;
}
