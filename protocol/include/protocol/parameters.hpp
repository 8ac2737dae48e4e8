#pragma once
// The radio's parameters by the names that a profile and the command line's --set give them, and
// the one check of their values: what the command line, a profile and the window accept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/language.hpp"
#include "protocol/said.hpp"

namespace protocol {

// In the order a profile sends them: the radio's own serial settings last, since the line must
// follow them.
inline constexpr std::array<std::string_view, 6> kParameterKeys = {
    "air-rate", "channel", "power", "mode", "frame-head", "serial-rate"};

struct Parameter {
  std::string key;  // one of kParameterKeys
  int value = 0;    // bit/s, channel, power level 1 to 4, 1 for transparent mode, the head byte
  int parity = 0;   // serial-rate: the item of kParityTexts
  bool operator==(const Parameter&) const = default;
};

// What the parameters' check says, each phrase once in the three languages (parameters.cpp).
enum class Phrase : uint8_t {
  RateNotOneOf,    // %1: the key, %2: the value, %3: the rates
  ParityNotOneOf,  // %1: the key, %2: the value, %3 and %4: the parities, the last one apart
  ChannelRange,    // %1: the value
  PowerRange,      // %1: the value
  ModeNotOneOf,    // %1: the value
  FrameHeadByte,   // %1: the value
  NoParameter,     // %1: the key
  TakesOneValue,   // %1: the key
  TakesValues,     // %1: the key, %2: how many
  WrittenAs,       // %1: a phrase, %2: how it is written
  kCount,
};
const Texts& PhraseTexts(Phrase phrase);

// A value that is not one of its parameter's: what() says so in English ("channel: '256' is not
// 1 to 255"), said() in any language.
class ParameterError : public std::runtime_error {
 public:
  explicit ParameterError(Said said) : std::runtime_error(said.English()), said_(std::move(said)) {}
  const Said& said() const { return said_; }

 private:
  Said said_;
};

// How many values a parameter takes and how several are written ("RATE,PARITY"); nothing for a
// name that is no parameter.
struct ParameterForm {
  size_t arity;
  std::string_view form;
};
std::optional<ParameterForm> FormOf(std::string_view key);
// The values of "KEY=V1,V2" after its "=", as --set and a profile write them (a trailing empty
// value is none).
std::vector<std::string> SplitValues(std::string_view text);
// Why count values do not suit the parameter ("serial-rate takes 2 values:
// serial-rate=RATE,PARITY"; setCommand: in the set command's form, "set serial-rate RATE
// PARITY"), or nothing.
Said CountProblem(std::string_view key, size_t count, bool setCommand = false);
// The parameter from its values, as many as FormOf says. Throws ParameterError.
Parameter ReadParameter(std::string_view key, const std::vector<std::string>& values);
// Its value as --set and a profile write it: "19200,even", "5", "3", "transparent", "7E".
std::string ValueText(const Parameter& p);
// The radio's own serial settings: a port that keeps its server's line cannot follow them.
bool ChangesLine(std::string_view key);
// Whether a radio reports it when asked (its mode and frame head it does not).
bool Readable(std::string_view key);

// A power level from "1" to "4" or its text ("10db"); 0 for anything else.
int PowerLevelOf(std::string_view text);
// The lower-case name of a parity item ("even").
std::string ParityName(int item);
// "1200 2400 4800 9600 19200 38400"; "none, odd or even".
std::string RateList();
std::string ParityList();

}  // namespace protocol
