#pragma once
// The radio's frame: 55 AA, LEN, code, LEN-2 parameter bytes, 16-bit sum of the LEN bytes from
// the LEN byte on (high byte first). Requests and responses share it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace protocol {

inline constexpr uint8_t kStart0 = 0x55;
inline constexpr uint8_t kStart1 = 0xAA;
// A frame's whole length from its LEN byte: the start mark's 2 bytes, LEN, the code and its LEN-2
// parameters, and the sum's 2 bytes.
constexpr int FrameLength(uint8_t len) {
  return len + 4;
}
// The longest frame either way: a frequency write and a frequency answer.
inline constexpr size_t kMaxFrameSize = 15;

// The one transmit buffer. Nothing clears it: a request overwrites only what it writes.
using TxFrameBuffer = std::array<uint8_t, kMaxFrameSize>;

enum class RequestCode : uint8_t {
  cmdDetect = 0x27,
  cmdSetSerialRate = 0x28,
  cmdReadAirRate = 0x23,
  cmdSetAirRate = 0x20,
  cmdReadChannel = 0x24,
  cmdSetChannel = 0x07,
  cmdReadPower = 0x53,
  cmdSetPower = 0x33,
  cmdSetWorkMode = 0x81,
  cmdSetFrameHead = 0x82,
  cmdCarrierTest = 0x67,
  cmdZeroOneTest = 0x69,
  cmdReceiveTest = 0x66,
  cmdStopTest = 0x68,
  cmdTrimUpFine = 0x71,
  cmdTrimDownFine = 0x72,
  cmdTrimUpCoarse = 0x51,
  cmdTrimDownCoarse = 0x52,
  cmdReadFrequency = 0x59,
  cmdWriteFrequency = 0x58,
  cmdAirChangeChannel = 0x96,
};

enum class ResponseCode : uint8_t {
  rspAck = 0x20,
  rspAirRate = 0x23,
  rspChannel = 0x24,
  rspDetect = 0x27,
  rspPower = 0x53,
  rspFrequencyWritten = 0x58,
  rspFrequency = 0x59,
};

// Whether the radio answers a request with a frame: not the over-the-air change (the radio goes
// to the new channel) nor the receive test (an RSSI stream follows).
constexpr bool AnsweredWithAFrame(RequestCode code) {
  return code != RequestCode::cmdAirChangeChannel && code != RequestCode::cmdReceiveTest;
}

// The whole frame of each answer, start mark to checksum.
constexpr int AnswerLength(ResponseCode code) {
  switch (code) {
    case ResponseCode::rspAck:
    case ResponseCode::rspFrequencyWritten:
      return 6;
    case ResponseCode::rspAirRate:
    case ResponseCode::rspChannel:
    case ResponseCode::rspPower:
      return 7;
    case ResponseCode::rspDetect:
      return 8;
    case ResponseCode::rspFrequency:
      return 15;
  }
  return static_cast<int>(kMaxFrameSize);
}

// Serial-rate code of cmdSetSerialRate (low three bits), by ComboBox6 item.
enum class SerialRateCode : uint8_t {
  r1200 = 3,
  r2400 = 2,
  r4800 = 1,
  r9600 = 0,
  r19200 = 6,
  r38400 = 7
};
// Parity bits of cmdSetSerialRate (bits 4 and 5), by ComboBox8 item.
enum class ParityBits : uint8_t { None = 0x00, Odd = 0x20, Even = 0x30 };
// Air-rate code: the first two decimal digits of the bit rate in packed BCD.
enum class AirRateCode : uint8_t {
  r1200 = 0x12,
  r2400 = 0x24,
  r4800 = 0x48,
  r9600 = 0x96,
  r19200 = 0x19,
  r38400 = 0x38
};

// The line settings, one table: the rates of both rate selectors (serial rate and air rate) by
// item, with their codes and the quiet gap that ends a package at that rate (100 ms up to
// 4800 bps, 50 ms from 9600 bps); the parities by item; the data and stop bits the serial group
// offers. The selectors' items, the command line's checks and help, and the port's settings all
// take theirs from here.
struct LineRate {
  int bitsPerSecond;
  SerialRateCode serialCode;
  AirRateCode airCode;
  int packageGapMs;
};
inline constexpr std::array<LineRate, 6> kLineRates = {{
    {1200, SerialRateCode::r1200, AirRateCode::r1200, 100},
    {2400, SerialRateCode::r2400, AirRateCode::r2400, 100},
    {4800, SerialRateCode::r4800, AirRateCode::r4800, 100},
    {9600, SerialRateCode::r9600, AirRateCode::r9600, 50},
    {19200, SerialRateCode::r19200, AirRateCode::r19200, 50},
    {38400, SerialRateCode::r38400, AirRateCode::r38400, 50},
}};
struct LineParity {
  std::string_view text;  // how the selector, the trace and the scan name it
  ParityBits bits;
};
inline constexpr std::array<LineParity, 3> kLineParities = {{
    {"None", ParityBits::None},
    {"Odd", ParityBits::Odd},
    {"Even", ParityBits::Even},
}};
inline constexpr std::array<int, 3> kDataBits = {7, 8, 9};
inline constexpr std::array<int, 2> kStopBits = {1, 2};

// One column of a table, by item.
template <class Row, size_t N, class Field>
constexpr auto Column(const std::array<Row, N>& rows, Field Row::*field) {
  std::array<Field, N> column{};
  for (size_t i = 0; i < N; ++i) column[i] = rows[i].*field;
  return column;
}
inline constexpr auto kRateValues = Column(kLineRates, &LineRate::bitsPerSecond);
inline constexpr auto kSerialRateCodes = Column(kLineRates, &LineRate::serialCode);
inline constexpr auto kAirRateCodes = Column(kLineRates, &LineRate::airCode);
inline constexpr auto kPackageGapsMs = Column(kLineRates, &LineRate::packageGapMs);
inline constexpr auto kParityBits = Column(kLineParities, &LineParity::bits);
inline constexpr auto kParityTexts = Column(kLineParities, &LineParity::text);
// Power levels are numbered 1 to 4; level n is item n-1 of the power selector.
inline constexpr int kPowerLevels = 4;

// Item of the air-rate selector for a code, or -1 for a code that is not in the table.
int AirRateItemOf(uint8_t code);
// Item of the serial-rate selector for the low three bits of cmdSetSerialRate, or -1.
int SerialRateItemOf(uint8_t bits);
// Item of either rate selector for a rate in bits per second, or -1.
int RateItemOf(int bitsPerSecond);

// Sum of count bytes, each 0..255; 0 for no bytes.
int32_t ByteSum(const uint8_t* bytes, int count);

// Writes 55 AA LEN code params checksum from position 0; positions after the checksum keep what
// they held. Returns the frame length LEN + 4.
int BuildFrame(TxFrameBuffer& tx, uint8_t code, std::initializer_list<uint8_t> params);
inline int BuildFrame(TxFrameBuffer& tx, RequestCode code, std::initializer_list<uint8_t> params) {
  return BuildFrame(tx, static_cast<uint8_t>(code), params);
}
// Recomputes the checksum of a frame whose LEN, code and parameters are already in place.
int SealFrame(TxFrameBuffer& tx);

// Request builders; each returns the number of bytes to send.
int BuildDetect(TxFrameBuffer& tx);
int BuildSetSerialRate(TxFrameBuffer& tx, int rateItem, int parityItem);  // -1: no selection
int BuildReadAirRate(TxFrameBuffer& tx);
int BuildSetAirRate(TxFrameBuffer& tx, AirRateCode code);
int BuildReadChannel(TxFrameBuffer& tx);
int BuildSetChannel(TxFrameBuffer& tx, uint8_t channel);
int BuildReadPower(TxFrameBuffer& tx);
int BuildSetPower(TxFrameBuffer& tx, uint8_t level);
int BuildSetWorkMode(TxFrameBuffer& tx, bool transparentMode);  // 0x11 or 0x22
int BuildSetFrameHead(TxFrameBuffer& tx, uint8_t head);
int BuildSimple(TxFrameBuffer& tx, RequestCode code);  // tests and fine trims: one 0x00
int BuildTrimCoarse(TxFrameBuffer& tx, bool up);       // one 0x0A
int BuildReadFrequency(TxFrameBuffer& tx, uint8_t channel);
int BuildWriteFrequency(TxFrameBuffer& tx, uint8_t channel, std::span<const uint8_t, 4> txBytes,
                        std::span<const uint8_t, 4> rxBytes);
int BuildAirChangeChannel(TxFrameBuffer& tx, uint8_t channel);
// Seven bytes 0x55 with no header: wakes the radio after an over-the-air change.
int BuildWakeBurst(TxFrameBuffer& tx);

// Why a package is not exactly one well-formed frame: start mark, length LEN + 4, checksum,
// tested in that order. Fewer than four bytes are too short.
enum class FrameFault : uint8_t { None, TooShort, WrongStart, WrongLength, WrongChecksum };
FrameFault CheckFrame(const uint8_t* bytes, int length);
inline bool IsValidFrame(const uint8_t* bytes, int length) {
  return CheckFrame(bytes, length) == FrameFault::None;
}

}  // namespace protocol
