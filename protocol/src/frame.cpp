/*
 * Builds request frames in the caller's buffer, checks received ones, and finds codes and rates in
 * their tables. The builders pass their code and parameters to BuildFrame, which lays out the
 * frame and has SealFrame add the checksum; BuildWakeBurst alone writes its bytes directly. Each
 * builder returns the number of bytes to send. CheckFrame tests the same layout and sums with the
 * same ByteSum, so a change to one side needs the other.
 */
#include "protocol/frame.hpp"
#include <algorithm>

namespace protocol {

namespace {

// Compares the codes as bytes, so one search serves both enum types. The result is a position in
// the table, or -1, which callers must test before they index with it.
template <class Code, size_t N>
int ItemOf(const std::array<Code, N>& codes, uint8_t code) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<uint8_t>(codes[i]) == code) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int AirRateItemOf(uint8_t code) {
  return ItemOf(kAirRateCodes, code);
}
int SerialRateItemOf(uint8_t bits) {
  return ItemOf(kSerialRateCodes, bits);
}
int RateItemOf(int bitsPerSecond) {
  const auto at = std::find(kRateValues.begin(), kRateValues.end(), bitsPerSecond);
  return at == kRateValues.end() ? -1 : static_cast<int>(at - kRateValues.begin());
}

// Both callers take count from a length byte, so the sum is at most 255 * 255 = 65025 and fits the
// two checksum bytes.
int32_t ByteSum(const uint8_t* bytes, int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

// The length byte and everything it counts must be in place before this runs. With LEN 4,
// positions 2 to 5 are summed and the sum goes to 6 and 7, high byte first: 0x0123 is stored as 01
// 23.
int SealFrame(TxFrameBuffer& tx) {
  const int len = tx[2];
  const int32_t sum = ByteSum(&tx[2], len);
  tx[static_cast<size_t>(len) + 2] = static_cast<uint8_t>((sum >> 8) & 0xFF);
  tx[static_cast<size_t>(len) + 3] = static_cast<uint8_t>(sum & 0xFF);
  return FrameLength(tx[2]);
}

int BuildFrame(TxFrameBuffer& tx, uint8_t code, std::initializer_list<uint8_t> params) {
  tx[0] = kStart0;
  tx[1] = kStart1;
  // LEN counts itself, the code and the parameters: one parameter gives 3, and the four of
  // BuildSetChannel give 6.
  tx[2] = static_cast<uint8_t>(2 + params.size());
  tx[3] = code;
  size_t pos = 4;
  for (uint8_t p : params) tx[pos++] = p;
  return SealFrame(tx);
}

int BuildDetect(TxFrameBuffer& tx) {
  return BuildFrame(tx, RequestCode::cmdDetect, {0x00, 0x00});
}

// An item outside its table adds no bits, so -1 for the rate leaves the rate part 0 and raises no
// error.
int BuildSetSerialRate(TxFrameBuffer& tx, int rateItem, int parityItem) {
  uint8_t param = 0x00;
  if (parityItem >= 0 && parityItem < static_cast<int>(kParityBits.size())) {
    param |= static_cast<uint8_t>(kParityBits[static_cast<size_t>(parityItem)]);
  }
  if (rateItem >= 0 && rateItem < static_cast<int>(kSerialRateCodes.size())) {
    param |= static_cast<uint8_t>(kSerialRateCodes[static_cast<size_t>(rateItem)]);
  }
  return BuildFrame(tx, RequestCode::cmdSetSerialRate, {param});
}

int BuildReadAirRate(TxFrameBuffer& tx) {
  return BuildFrame(tx, RequestCode::cmdReadAirRate, {0x00});
}
int BuildSetAirRate(TxFrameBuffer& tx, AirRateCode code) {
  return BuildFrame(tx, RequestCode::cmdSetAirRate, {0x05, static_cast<uint8_t>(code)});
}
int BuildReadChannel(TxFrameBuffer& tx) {
  return BuildFrame(tx, RequestCode::cmdReadChannel, {0x00});
}
int BuildSetChannel(TxFrameBuffer& tx, uint8_t channel) {
  return BuildFrame(tx, RequestCode::cmdSetChannel, {channel, 0x00, 0x00, 0x00});
}
int BuildReadPower(TxFrameBuffer& tx) {
  return BuildFrame(tx, RequestCode::cmdReadPower, {0x00});
}
int BuildSetPower(TxFrameBuffer& tx, uint8_t level) {
  return BuildFrame(tx, RequestCode::cmdSetPower, {level});
}
int BuildSetWorkMode(TxFrameBuffer& tx, bool transparentMode) {
  return BuildFrame(tx, RequestCode::cmdSetWorkMode,
                    {transparentMode ? uint8_t{0x11} : uint8_t{0x22}});
}
int BuildSetFrameHead(TxFrameBuffer& tx, uint8_t head) {
  return BuildFrame(tx, RequestCode::cmdSetFrameHead, {head});
}
int BuildSimple(TxFrameBuffer& tx, RequestCode code) {
  return BuildFrame(tx, code, {0x00});
}
int BuildTrimCoarse(TxFrameBuffer& tx, bool up) {
  return BuildFrame(tx, up ? RequestCode::cmdTrimUpCoarse : RequestCode::cmdTrimDownCoarse, {0x0A});
}
int BuildReadFrequency(TxFrameBuffer& tx, uint8_t channel) {
  return BuildFrame(tx, RequestCode::cmdReadFrequency, {channel, 0x00});
}
// The four bytes of t go before the four of r. With the channel that makes nine parameters and a
// LEN of 11.
int BuildWriteFrequency(TxFrameBuffer& tx, uint8_t channel, std::span<const uint8_t, 4> t,
                        std::span<const uint8_t, 4> r) {
  return BuildFrame(tx, RequestCode::cmdWriteFrequency,
                    {channel, t[0], t[1], t[2], t[3], r[0], r[1], r[2], r[3]});
}
int BuildAirChangeChannel(TxFrameBuffer& tx, uint8_t channel) {
  return BuildFrame(tx, RequestCode::cmdAirChangeChannel, {channel, 0x00, 0x00, 0x00});
}
int BuildWakeBurst(TxFrameBuffer& tx) {
  // Only the first seven positions are written; the rest of the buffer keeps its old bytes, so the
  // caller must send just the returned count.
  for (size_t i = 0; i < 7; ++i) tx[i] = kStart0;
  return 7;
}

// The order of the tests keeps the reads in bounds: four bytes are ensured before positions 0 to 2
// are read, and the exact length before LEN decides how far the sum runs. An empty package ends at
// the first test.
FrameFault CheckFrame(const uint8_t* bytes, int length) {
  if (length < 4) return FrameFault::TooShort;
  if (bytes[0] != kStart0 || bytes[1] != kStart1) return FrameFault::WrongStart;
  const int len = bytes[2];
  if (length != FrameLength(bytes[2])) return FrameFault::WrongLength;
  const int32_t sum = ByteSum(bytes + 2, len);
  const bool sumFits =
      bytes[length - 2] == ((sum >> 8) & 0xFF) && bytes[length - 1] == (sum & 0xFF);
  return sumFits ? FrameFault::None : FrameFault::WrongChecksum;
}

}  // namespace protocol
