/*
 * Checks the frame layer in both directions: the builders that write requests into a fixed buffer,
 * and the validation and decoding of received bytes. A builder fills the start of a TxFrameBuffer
 * and returns the frame's length, so the tests compare just that many bytes with the expected hex
 * text. Buffers are filled with EE beforehand, which makes a byte the builder did not write stand
 * out. The receiving side is tried on hand-made packages first and then on repeatable noise of
 * many lengths, where a package that fails IsValidFrame must decode to Dropped.
 */
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "protocol/decode.hpp"
#include "protocol/frame.hpp"

using namespace protocol;

namespace {

// Copies the first n bytes of the buffer; n must not exceed the buffer's size, since nothing here
// checks it.
std::vector<uint8_t> Sent(const TxFrameBuffer& tx, int n) {
  return {tx.begin(), tx.begin() + n};
}

struct RequestCase {
  const char* name;
  // One signature holds both the plain builder functions and the lambdas that fix a builder's
  // arguments; the result is the number of bytes written.
  std::function<int(TxFrameBuffer&)> build;
  const char* frame;
};

TEST(Frame, EveryRequestOfTheCatalogueHasItsExampleBytes) {
  // 433.92500 MHz in packed decimal, used for both the transmit and the receive half of the write
  // request.
  const uint8_t f433[4] = {0x43, 0x39, 0x25, 0x00};
  // The serial-rate arguments are list positions, not values: 4 and 2 mean 19200 and even. With -1
  // for both, nothing chosen, the frame is the same as for 9600 without parity. Channel 255 shows
  // the carry into the checksum's high byte: 06 + 07 + FF is 10C, sent as 01 0C.
  const RequestCase cases[] = {
      {"detect", BuildDetect, "55 AA 04 27 00 00 00 2B"},
      {"serial rate 19200 even", [](auto& t) { return BuildSetSerialRate(t, 4, 2); },
       "55 AA 03 28 36 00 61"},
      {"serial rate 9600 none", [](auto& t) { return BuildSetSerialRate(t, 3, 0); },
       "55 AA 03 28 00 00 2B"},
      {"serial rate 1200 odd", [](auto& t) { return BuildSetSerialRate(t, 0, 1); },
       "55 AA 03 28 23 00 4E"},
      {"serial rate nothing chosen", [](auto& t) { return BuildSetSerialRate(t, -1, -1); },
       "55 AA 03 28 00 00 2B"},
      {"read air rate", BuildReadAirRate, "55 AA 03 23 00 00 26"},
      {"set air rate 9600", [](auto& t) { return BuildSetAirRate(t, AirRateCode::r9600); },
       "55 AA 04 20 05 96 00 BF"},
      {"set air rate 1200", [](auto& t) { return BuildSetAirRate(t, AirRateCode::r1200); },
       "55 AA 04 20 05 12 00 3B"},
      {"read channel", BuildReadChannel, "55 AA 03 24 00 00 27"},
      {"set channel 5", [](auto& t) { return BuildSetChannel(t, 5); },
       "55 AA 06 07 05 00 00 00 00 12"},
      {"set channel 255", [](auto& t) { return BuildSetChannel(t, 255); },
       "55 AA 06 07 FF 00 00 00 01 0C"},
      {"set channel 1", [](auto& t) { return BuildSetChannel(t, 1); },
       "55 AA 06 07 01 00 00 00 00 0E"},
      {"read power", BuildReadPower, "55 AA 03 53 00 00 56"},
      {"set power 10DB", [](auto& t) { return BuildSetPower(t, 3); }, "55 AA 03 33 03 00 39"},
      {"work mode transparent", [](auto& t) { return BuildSetWorkMode(t, true); },
       "55 AA 03 81 11 00 95"},
      {"work mode frame head", [](auto& t) { return BuildSetWorkMode(t, false); },
       "55 AA 03 81 22 00 A6"},
      {"frame head 7E", [](auto& t) { return BuildSetFrameHead(t, 0x7E); }, "55 AA 03 82 7E 01 03"},
      {"frame head FF", [](auto& t) { return BuildSetFrameHead(t, 0xFF); }, "55 AA 03 82 FF 01 84"},
      {"carrier test", [](auto& t) { return BuildSimple(t, RequestCode::cmdCarrierTest); },
       "55 AA 03 67 00 00 6A"},
      {"0/1 test", [](auto& t) { return BuildSimple(t, RequestCode::cmdZeroOneTest); },
       "55 AA 03 69 00 00 6C"},
      {"receive test", [](auto& t) { return BuildSimple(t, RequestCode::cmdReceiveTest); },
       "55 AA 03 66 00 00 69"},
      {"stop test", [](auto& t) { return BuildSimple(t, RequestCode::cmdStopTest); },
       "55 AA 03 68 00 00 6B"},
      {"trim up fine", [](auto& t) { return BuildSimple(t, RequestCode::cmdTrimUpFine); },
       "55 AA 03 71 00 00 74"},
      {"trim down fine", [](auto& t) { return BuildSimple(t, RequestCode::cmdTrimDownFine); },
       "55 AA 03 72 00 00 75"},
      {"trim up coarse", [](auto& t) { return BuildTrimCoarse(t, true); }, "55 AA 03 51 0A 00 5E"},
      {"trim down coarse", [](auto& t) { return BuildTrimCoarse(t, false); },
       "55 AA 03 52 0A 00 5F"},
      {"read frequency 17", [](auto& t) { return BuildReadFrequency(t, 17); },
       "55 AA 04 59 11 00 00 6E"},
      {"read frequency 1", [](auto& t) { return BuildReadFrequency(t, 1); },
       "55 AA 04 59 01 00 00 5E"},
      {"write frequency 1", [&](auto& t) { return BuildWriteFrequency(t, 1, f433, f433); },
       "55 AA 0B 58 01 43 39 25 00 43 39 25 00 01 A6"},
      {"air change 3", [](auto& t) { return BuildAirChangeChannel(t, 3); },
       "55 AA 06 96 03 00 00 00 00 9F"},
      {"air change 1", [](auto& t) { return BuildAirChangeChannel(t, 1); },
       "55 AA 06 96 01 00 00 00 00 9D"},
      {"air change 32", [](auto& t) { return BuildAirChangeChannel(t, 32); },
       "55 AA 06 96 20 00 00 00 00 BC"},
      {"wake burst", BuildWakeBurst, "55 55 55 55 55 55 55"},
  };
  for (const RequestCase& c : cases) {
    TxFrameBuffer tx;
    // Without the fill, a position the builder skipped would hold an indeterminate value and could
    // match by chance.
    tx.fill(0xEE);
    const int n = c.build(tx);
    EXPECT_EQ(HexOf(Sent(tx, n)), HexOf(Bytes(c.frame))) << c.name;
  }
}

TEST(Frame, ARequestLeavesThePositionsAfterItsFrameAsTheyWere) {
  TxFrameBuffer tx;
  tx.fill(0xEE);
  // The burst and the next request are both 7 bytes long, so the request has to replace every 55
  // of it; anything left over would show in the comparison below.
  BuildWakeBurst(tx);
  const int n = BuildReadChannel(tx);
  EXPECT_EQ(n, 7);
  // Looks 8 bytes past the 7-byte frame: those must still be EE, so a builder neither clears nor
  // pads the rest of the buffer.
  EXPECT_EQ(HexOf(Sent(tx, 15)), "55 AA 03 24 00 00 27 EE EE EE EE EE EE EE EE");
}

TEST(Frame, ByteSum) {
  const uint8_t ff[] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ByteSum(ff, 0), 0);
  // Three times 255 is 765, or 02FD: the sum is wider than a byte and must not be cut to FD.
  EXPECT_EQ(ByteSum(ff, 3), 0x02FD);
}

// Validity says nothing about meaning: "55 AA 00 00" passes because LEN 0 fits its 4 bytes and the
// sum over no bytes is 0, although the decoder knows no answer with code 00. Extra bytes before or
// after a good frame make the whole package invalid, as the shifted and the doubled row show.
TEST(Frame, ValidationTestsStartLengthAndChecksum) {
  const struct {
    const char* package;
    bool valid;
  } cases[] = {
      {"55 AA 03 24 05 00 2C", true},
      {"55 AA 00 00", true},
      {"55 AA 02 20 00 22", true},
      {"55 AA 03 24 05 00 2D", false},
      {"00 55 AA 03 24 05 00 2C", false},
      {"55 AA 03 24 05 00 2C 55 AA 03 24 05 00 2C", false},
      {"55 AA 03", false},
      {"55 AB 03 24 05 00 2C", false},
  };
  for (const auto& c : cases) {
    const auto bytes = Bytes(c.package);
    EXPECT_EQ(IsValidFrame(bytes.data(), static_cast<int>(bytes.size())), c.valid) << c.package;
  }
}

TEST(Frame, DecodingAnyBytesStaysInsideThePackage) {
  // Every length from 1 to 1000 with every LEN value: the decoder must not read past the end
  // (the sanitizer build turns an overread into a failure), and only a valid frame is an answer.
  std::vector<uint8_t> noise(1000);
  // A fixed seed gives the same noise on each run, so a failing length can be reproduced.
  uint32_t seed = 7;
  // The unsigned arithmetic wraps by definition, and the shift takes higher bits because the low
  // bits of this kind of generator repeat after few steps.
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (int len = 1; len <= 1000; ++len) {
    std::vector<uint8_t> p(noise.begin(), noise.begin() + len);
    // The start bytes are forced so that noise gets past the first check and reaches the length
    // and checksum code; the guards keep the writes inside packages of one or two bytes.
    if (len > 1) p[0] = 0x55, p[1] = 0xAA;
    // LEN is set to fit the length as far as one byte can. Lengths 4 to 259 get the matching
    // values 0 to 255; beyond that it wraps, so a package of 300 bytes carries 40, which claims
    // only 44 bytes.
    if (len > 2) p[2] = static_cast<uint8_t>(len - 4);
    const Answer a = Decode(p);
    // This is an implication: an invalid package must be Dropped, while a valid one may be too,
    // for instance for an unknown code.
    EXPECT_TRUE(IsValidFrame(p.data(), len) || std::holds_alternative<answer::Dropped>(a)) << len;
  }
}

// The item is the position in the list of rates, from 0 for 1200 to 5 for 38400, and -1 stands for
// a code that is not in the list.
TEST(Frame, AirRateCodesMapToTheirItems) {
  EXPECT_EQ(AirRateItemOf(0x12), 0);
  EXPECT_EQ(AirRateItemOf(0x38), 5);
  EXPECT_EQ(AirRateItemOf(0x00), -1);
}

}  // namespace
