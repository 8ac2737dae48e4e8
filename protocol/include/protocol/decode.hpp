#pragma once
// What a package says, as one typed value: every validity and length check of an answer is made
// here, so the window, the command line and the trace act on (and tell of) the same facts. The
// requests the programs send are read back the same way, for the trace.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "protocol/frame.hpp"

namespace protocol {

// Packed BCD as the window shows a frequency: 43 39 25 00 -> "433.92500" (upper-case hex
// digits, the point after the third).
std::string FrequencyBytesToText(std::span<const uint8_t, 4> bytes);

namespace answer {
struct Ack {};
struct AirRate {
  uint8_t code = 0;  // one of kAirRateCodes
  int bitsPerSecond = 0;
};
struct Channel {
  uint8_t channel = 0;
};
struct Detect {};
// The level as the radio gave it: 1 to kPowerLevels, anything else (or -1 without a value byte)
// names no level.
struct Power {
  int level = -1;
  bool Named() const;
};
struct FrequencyWritten {
  int channel = -1;  // the channel the radio names, -1 when its frame has no value byte
};
struct Frequency {
  uint8_t channel = 0;
  std::array<uint8_t, 8> bytes{};  // transmit then receive, packed BCD
};

enum class DropReason : uint8_t {
  TooShort,
  WrongStart,
  WrongLength,
  TwoFrames,  // a wrong length that is a second frame's start
  WrongChecksum,
  UnknownCode,
  AirRateWithoutValue,
  UnknownAirRate,
  ChannelWithoutValue,
  FrequencyTooShort,
};
struct Dropped {
  DropReason reason = DropReason::TooShort;
  uint8_t code = 0;          // UnknownCode: the answer code; UnknownAirRate: the air-rate code
  std::string Text() const;  // English: "unknown air-rate code 00"
};
}  // namespace answer

using Answer =
    std::variant<answer::Ack, answer::AirRate, answer::Channel, answer::Detect, answer::Power,
                 answer::FrequencyWritten, answer::Frequency, answer::Dropped>;

// Visitor of a variant from one lambda per kind.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 14 does not deduce an aggregate's arguments

// The answer a package carries. A package that is not exactly one well-formed frame, an unknown
// code, or a frame too short for what its code needs is Dropped. A value byte is read from byte
// 4 on as the package stands (in a frame without value bytes the checksum stands there), never
// past the package's end.
Answer Decode(std::span<const uint8_t> package);

namespace request {
struct WakeBurst {};
// A request without values to read: detect, the reads, tests and trims (and a request whose
// frame lacks the values its code takes).
struct Plain {
  RequestCode code;
};
struct SerialRate {
  int bitsPerSecond = 0;  // 0: the rate bits name no rate
  int parityItem = 0;     // of kParityBits; bits that name no parity read as none
};
struct AirRate {
  uint8_t code = 0;
  int bitsPerSecond = 0;  // 0: a code of no rate
};
// A request with one number: the working channel, the power level, an over-the-air change.
struct Number {
  RequestCode code;
  uint8_t value = 0;
};
struct WorkMode {
  uint8_t mode = 0;  // 0x11 transparent, 0x22 frame head
};
struct FrameHead {
  uint8_t head = 0;
};
struct ReadFrequency {
  uint8_t channel = 0;
};
struct WriteFrequency {
  uint8_t channel = 0;
  std::array<uint8_t, 8> bytes{};
};
// Not a request of the radio's: code -1 when the package is too short to have one.
struct Unknown {
  int code = -1;
};
}  // namespace request

using Request =
    std::variant<request::WakeBurst, request::Plain, request::SerialRate, request::AirRate,
                 request::Number, request::WorkMode, request::FrameHead, request::ReadFrequency,
                 request::WriteFrequency, request::Unknown>;

// The request a package sent to the radio carries.
Request DecodeRequest(std::span<const uint8_t> package);

}  // namespace protocol
