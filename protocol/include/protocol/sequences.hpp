#pragma once
// The radio's multi-step sequences, named once: the detection scan's order and labels, the
// over-the-air channel change with the two steps that end it, and the factory tests. The window's
// timers and the command line's client both take their frames and intervals from here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame.hpp"

namespace protocol {

// The items of the power selector: level n is item n - 1.
inline constexpr std::array<std::string_view, kPowerLevels> kPowerTexts = {"0DB", "5DB", "10DB",
                                                                           "15DB"};

// The detection scan: step i is rate item i / 3 with parity item i % 3, slowest rate first.
inline constexpr int kScanSteps = 18;
inline constexpr int ScanRateItem(int step) {
  return step / 3;
}
inline constexpr int ScanParityItem(int step) {
  return step % 3;
}
// How long the window's scan gives each step; the command line's scan takes it as the margin of
// a radio that answers too late for its quick first pass.
inline constexpr int kScanStepMs = 800;
// The step of a rate item and a parity item (outside 0 to kScanSteps - 1 for an item of -1).
inline constexpr int ScanStepOf(int rateItem, int parityItem) {
  return rateItem * 3 + parityItem;
}
// "1200  None ": the scan's label of a step (0 to kScanSteps - 1).
std::string ScanLabel(int step);

// The over-the-air channel change: the change request every kAirChangeRepeatMs while it runs;
// then, after the last one, each stop step after its pause: a channel read, then the wake burst.
inline constexpr int kAirChangeRepeatMs = 200;
struct TimedStep {
  int afterMs;
  int (*build)(TxFrameBuffer& tx);
};
inline constexpr std::array<TimedStep, 2> kAirChangeStopSteps = {TimedStep{200, BuildReadChannel},
                                                                 TimedStep{100, BuildWakeBurst}};

// The factory tests: each is started by its request and ended by cmdStopTest. The radio
// acknowledges a start, except the receive test's, which it answers with a stream of RSSI bytes.
struct FactoryTest {
  std::string_view name;
  RequestCode start;
  bool streamsRssi;
};
inline constexpr std::array<FactoryTest, 3> kFactoryTests = {
    FactoryTest{"carrier", RequestCode::cmdCarrierTest, false},
    FactoryTest{"zero-one", RequestCode::cmdZeroOneTest, false},
    FactoryTest{"receive", RequestCode::cmdReceiveTest, true}};
inline constexpr RequestCode kStopTest = RequestCode::cmdStopTest;

}  // namespace protocol
