// What each answer package decodes to, why the others are dropped, and what the trace says of
// each: the trace renders the decoder's result, so the two can never disagree.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "protocol/decode.hpp"
#include "protocol/describe.hpp"

using namespace protocol;

namespace {

// One line per answer: its kind and values, or "dropped: <reason>".
std::string Summary(const Answer& a) {
  // The visit has no catch-all branch, so a new alternative in Answer stops this from compiling
  // until it gets its own line here.
  return std::visit(
      Overloaded{
          [](const answer::Ack&) { return std::string("ack"); },
          [](const answer::AirRate& r) { return "air rate " + std::to_string(r.bitsPerSecond); },
          [](const answer::Channel& c) { return "channel " + std::to_string(c.channel); },
          [](const answer::Detect&) { return std::string("detect"); },
          [](const answer::Power& p) {
            // The level is printed even when Named() is false, so 0 and 5 stay visible as "power 0
            // (no level)" and "power 5 (no level)".
            return "power " + std::to_string(p.level) + (p.Named() ? "" : " (no level)");
          },
          [](const answer::FrequencyWritten&) { return std::string("written"); },
          [](const answer::Frequency& f) {
            return "frequency " + std::to_string(f.channel) + ": " +
                   HexOf(std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()));
          },
          [](const answer::Dropped& d) { return "dropped: " + d.Text(); },
      },
      a);
}

// A valid package is LEN plus 4 bytes long and ends in a two-byte sum, high byte first, over
// everything from LEN up to the sum. In "55 AA 03 24 05 00 2C", LEN 3 gives 7 bytes and 03 + 24 +
// 05 is 2C. With channel FF the sum is 126, hence the tail "01 26".
TEST(Decode, EachAnswerAndEachReasonToDropBesideTheTrace) {
  const struct {
    const char* package;
    // The two texts may differ in detail: an answer with code 58 is "written" with or without a
    // channel byte, and only the trace tells the channel.
    const char* summary;
    // Frequencies are packed decimal, two digits a byte, with the point after the third digit: 43
    // 39 25 00 reads 433.92500.
    const char* trace;
  } cases[] = {
      {"55 AA 02 20 00 22", "ack", "Command OK"},
      {"55 AA 03 23 96 00 BC", "air rate 9600", "Air rate 9600"},
      {"55 AA 03 23 38 00 5E", "air rate 38400", "Air rate 38400"},
      {"55 AA 03 23 00 00 26", "dropped: unknown air-rate code 00",
       "Dropped: unknown air-rate code 00"},
      // Without a value byte, byte 4 is the checksum's high byte, as on the wire.
      {"55 AA 02 23 00 25", "dropped: unknown air-rate code 00",
       "Dropped: unknown air-rate code 00"},
      {"55 AA 03 24 05 00 2C", "channel 5", "Working channel 5"},
      {"55 AA 03 24 FF 01 26", "channel 255", "Working channel 255"},
      {"55 AA 02 24 00 26", "channel 0", "Working channel 0"},
      {"55 AA 04 27 00 00 00 2B", "detect", "Radio detected"},
      {"55 AA 03 53 02 00 58", "power 2", "Power level 2"},
      {"55 AA 03 53 00 00 56", "power 0 (no level)", "Power level 0"},
      {"55 AA 03 53 05 00 5B", "power 5 (no level)", "Power level 5"},
      {"55 AA 02 58 00 5A", "written", "Frequency written"},
      {"55 AA 04 58 03 00 00 5F", "written", "Frequency written channel 3"},
      {"55 AA 0B 59 01 43 39 25 00 43 39 25 00 01 A7", "frequency 1: 43 39 25 00 43 39 25 00",
       "Frequency channel 1 TX 433.92500 RX 433.92500"},
      {"55 AA 04 59 02 43 00 A2", "dropped: frequency answer too short",
       "Dropped: frequency answer too short"},
      {"55 AA 03 24 07 00 2D", "dropped: wrong checksum", "Dropped: wrong checksum"},
      {"00 55 AA 03 24 07 00 2E", "dropped: wrong start", "Dropped: wrong start"},
      {"55 AA 04 24 05 00 2C", "dropped: wrong length", "Dropped: wrong length"},
      {"55 AA 03 24 07 00 2E 55 AA 03 24 07 00 2E", "dropped: two frames in one package",
       "Dropped: two frames in one package"},
      {"55 AA 03", "dropped: too short", "Dropped: too short"},
      {"", "dropped: too short", "Dropped: too short"},
      {"55 AA 00 00", "dropped: unknown answer code 00", "Dropped: unknown answer code 00"},
      {"55 AA 03 99 00 00 9C", "dropped: unknown answer code 99",
       "Dropped: unknown answer code 99"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.package);
    // Both checks take the same bytes, and the package text is attached because an EXPECT failure
    // does not stop the loop and would otherwise not tell which row it came from.
    EXPECT_EQ(Summary(Decode(bytes)), c.summary) << c.package;
    EXPECT_EQ(DescribePackage(bytes, Direction::Received, Language::English), c.trace) << c.package;
  }
}

}  // namespace
