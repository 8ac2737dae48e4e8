/*
 * Checks the conversion between a frequency text in MHz and its four bytes, which hold two digits
 * each with the point implied after the third digit. Tables of literal inputs and results drive
 * the forward and backward directions, and one test goes out and back through text. Refused inputs
 * are compared by their exact message, which ErrorOf extracts from the exception. The tests share
 * no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "frequencies/codec.hpp"

using namespace frequencies;

namespace {

// An empty result means nothing was thrown, so a call that wrongly succeeds also fails a
// comparison with an expected message.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(FrequencyCodec, BytesToText) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"43 39 25 00", "433.92500"}, {"10 00 00 00", "100.00000"},
               {"00 00 00 00", "000.00000"}, {"4A 3F 00 01", "4A3.F0001"},
               {"99 99 99 99", "999.99999"}, {"47 01 23 45", "470.12345"}};
  // The bytes are printed as hex digits with no check that they are BCD: 4A 3F 00 01 gives
  // 4A3.F0001.
  for (const auto& c : cases) {
    const auto b = Bytes(c.bytes);
    EXPECT_EQ(FrequencyBytesToText(std::span<const uint8_t, 4>(b.data(), 4)), c.text);
  }
}

TEST(FrequencyCodec, TextToDigitsToBytes) {
  const struct {
    const char* text;
    const char* digits;
    const char* bytes;
  } cases[] = {
      {"433.92500", "43392500", "43 39 25 00"}, {"433.925", "43392500", "43 39 25 00"},
      {"433.9", "43390000", "43 39 00 00"},     {"433.", "43300000", "43 30 00 00"},
      {"433", "43300000", "43 30 00 00"},       {"470.12345", "47012345", "47 01 23 45"},
      {"150.0125", "15001250", "15 00 12 50"},  {"999.99999", "99999999", "99 99 99 99"},
      {"100", "10000000", "10 00 00 00"},       {"100.00000", "10000000", "10 00 00 00"},
  };
  // Missing decimals are filled with zeros on the right, so 433.9 gives 43390000 and then 43 39 00
  // 00.
  for (const auto& c : cases) {
    EXPECT_EQ(FrequencyTextToDigits(c.text), c.digits) << c.text;
    const auto b = FrequencyTextToBytes(c.text);
    EXPECT_EQ(HexOf({b.begin(), b.end()}), c.bytes) << c.text;
  }
}

TEST(FrequencyCodec, EveryBcdByteRoundTripsThroughText) {
  for (int v = 0; v <= 99; ++v) {
    // The tens go in the high half and the units in the low half: 57 becomes 0x57, and the text is
    // then 435.75757.
    const uint8_t bcd = static_cast<uint8_t>((v / 10) << 4 | (v % 10));
    const uint8_t bytes[4] = {0x43, bcd, bcd, bcd};
    const std::string text = FrequencyBytesToText(bytes);
    const auto back = FrequencyTextToBytes(text);
    EXPECT_EQ(HexOf({back.begin(), back.end()}), HexOf({bytes, bytes + 4})) << text;
  }
}

TEST(FrequencyCodec, BlanksAroundATextSendTheSameBytes) {
  for (const char* text : {" 433.925", "433.9   ", "  433.925  "}) {
    const auto b = FrequencyTextToBytes(text);
    const auto plain = FrequencyTextToBytes(TrimBlanks(text));
    EXPECT_EQ(b, plain) << '"' << text << '"';
  }
}

// A plain decimal number is sent as its value, whatever its sign or leading zeros.
TEST(FrequencyCodec, APlainNumberIsSentAsItsValue) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"0100", "10 00 00 00"},         {"00100", "10 00 00 00"},    {"0150", "15 00 00 00"},
      {"+433.925", "43 39 25 00"},     {"0433.925", "43 39 25 00"}, {" +0433.9 ", "43 39 00 00"},
      {"000999.99999", "99 99 99 99"}, {"+100", "10 00 00 00"},     {"010.00000", "01 00 00 00"},
      {"000.00000", "00 00 00 00"},  // as read, below the range
  };
  // The conversion itself applies no range: 010.00000 is sent as 01 00 00 00 although 10 MHz is
  // below the 100 MHz limit.
  for (const auto& c : cases) {
    const auto b = FrequencyTextToBytes(c.text);
    EXPECT_EQ(HexOf({b.begin(), b.end()}), c.bytes) << c.text;
  }
}

// Another form that reads as a number (an exponent) has no digits to send: refused before
// anything is sent, with the error of the positional path.
TEST(FrequencyCodec, AnExponentFormIsRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"4.33925e2", "'0x4.' is not a valid integer value"},
      {"43.3925E1", "'0x.9' is not a valid integer value"},
      {"1e2", "'1e2' is not a valid floating point value"},
  };
  // The messages fit a path that drops the fourth character, where a three-digit text has its
  // point, and then reads pairs. 43.3925E1 becomes 43.925E1, whose second pair is .9.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { FrequencyTextToBytes(c.text); }), c.error);
}

TEST(FrequencyCodec, HexTextToBytesStopsAtABadPair) {
  // The 0xEE filler differs from the expected bytes, so a 0x43 in front proves that the first pair
  // was stored.
  uint8_t dest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ErrorOf([&] { HexTextToBytes(dest, " 43.9250"); }),
            "'0x.9' is not a valid integer value");
  EXPECT_EQ(dest[0], 0x43);  // stored before the failure
  // Blanks are skipped before pairing: 43, 39 and a lone 1 make three bytes, which is the count
  // returned.
  EXPECT_EQ(HexTextToBytes(dest, "4 33 9 1"), 3);
  EXPECT_EQ(HexOf({dest, dest + 3}), "43 39 01");  // a last single character is "0x" + it
}

TEST(FrequencyCodec, TextToFloat) {
  EXPECT_DOUBLE_EQ(TextToFloat(" 433.925 "), 433.925);
  EXPECT_DOUBLE_EQ(TextToFloat("1e2"), 100.0);
  EXPECT_DOUBLE_EQ(TextToFloat("-1.5E+1"), -15.0);
  EXPECT_DOUBLE_EQ(TextToFloat("+100"), 100.0);
  EXPECT_DOUBLE_EQ(TextToFloat(".5"), 0.5);
  // Overflow (1e999) and hexadecimal (0x10) are refused like plain garbage, and the message quotes
  // the text untrimmed.
  for (const char* bad : {"", " ", "abc", "433,925", "1e", "4 33", ".", "1e999", "0x10"}) {
    EXPECT_EQ(ErrorOf([&] { TextToFloat(bad); }),
              "'" + std::string(bad) + "' is not a valid floating point value")
        << bad;
  }
}

// The lower limit is included and the upper one is not: 999.99999 is the largest value that eight
// digits with three before the point can hold.
TEST(FrequencyCodec, RangeStopsBelowTheThousand) {
  const struct {
    double mhz;
    bool in;
  } cases[] = {
      {99.99999, false}, {100.0, true}, {999.99999, true}, {1000.0, false}, {1000.0001, false}};
  for (const auto& c : cases) EXPECT_EQ(InFrequencyRange(c.mhz), c.in) << c.mhz;
}

}  // namespace
