#pragma once
// What an answer package says, as one typed value: every validity and length check of an answer
// is made here, so the window and the command line act on the same facts.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace protocol {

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
struct FrequencyWritten {};
struct Frequency {
  uint8_t channel = 0;
  std::array<uint8_t, 8> bytes{};  // transmit then receive, packed BCD
};
struct Dropped {
  std::string reason;  // English, for traces and messages
};
}  // namespace answer

using Answer =
    std::variant<answer::Ack, answer::AirRate, answer::Channel, answer::Detect, answer::Power,
                 answer::FrequencyWritten, answer::Frequency, answer::Dropped>;

// Visitor of an Answer from one lambda per kind.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The answer a package carries. A package that is not exactly one well-formed frame, an unknown
// code, or a frame too short for what its code needs is Dropped. A value byte is read from byte
// 4 on as the package stands (in a frame without value bytes the checksum stands there), never
// past the package's end.
Answer Decode(std::span<const uint8_t> package);

}  // namespace protocol
