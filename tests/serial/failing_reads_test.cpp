// The read-error rule of lines whose reads can fail for a while: a failure throughout a whole wait
// is a lost port.
#include <gtest/gtest.h>

#include <chrono>

#include "serial/failing_reads.hpp"

namespace {

// A read error that does not say the device is gone: one failure inside a wait is a hiccup, a
// failure at every look of a whole wait is a lost port, and a success in between clears it.
TEST(FailingReads, AReadThatFailsAWholeWaitIsALostPort) {
  using Clock = serial::FailingReads::Clock;
  const auto t0 = Clock::now();
  const auto later = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  serial::FailingReads reads;
  EXPECT_EQ(reads.LostThroughout(later(0)), 0u);
  reads.Failed(121, later(10));                   // ERROR_SEM_TIMEOUT, within a wait from 0
  EXPECT_EQ(reads.LostThroughout(later(0)), 0u);  // it began after that wait did
  reads.Failed(121, later(20));
  EXPECT_EQ(reads.LostThroughout(later(10)), 121u);  // a whole wait from 10 failed
  reads.Succeeded();
  EXPECT_EQ(reads.LostThroughout(later(30)), 0u);
}

}  // namespace
