/*
 * Reads the operator's parameter texts into Parameter values and writes such values back as text.
 * SplitValues cuts a list at its commas, CountProblem tells whether a key got the right number of
 * values, and ReadParameter converts them; the count should be checked first, because
 * ReadParameter relies on it. A value that does not convert throws ParameterError with a Said
 * phrase, whose texts come from kRows through PhraseTexts.
 */
#include "protocol/parameters.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "protocol/frame.hpp"
#include "protocol/sequences.hpp"

namespace protocol {
namespace {

// The number must fill the whole text: "12x", " 12", "+12", an empty text and a number too large
// for long long all give nothing. A minus is accepted, so callers have to check the lower limit
// themselves.
std::optional<long long> Whole(std::string_view text, int base = 10) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Changes ASCII letters alone, whatever the locale; bytes of other characters pass through
// unchanged.
std::string Folded(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

using P = Phrase;
// Each phrase once, in the enum's order.
constexpr PhraseRow<Phrase> kRows[] = {
    {P::RateNotOneOf,
     {{"%1：'%2' 不是 %3 之一", "%1：'%2' 不是 %3 之一", "%1: '%2' is not one of %3"}}},
    {P::ParityNotOneOf,
     {{"%1：'%2' 不是 %3 或 %4", "%1：'%2' 不是 %3 或 %4", "%1: '%2' is not %3 or %4"}}},
    {P::ChannelRange,
     {{"channel：'%1' 不在 1 到 255 之间", "channel：'%1' 不在 1 到 255 之間",
       "channel: '%1' is not 1 to 255"}}},
    {P::PowerRange,
     {{"power：'%1' 不是 1 到 4、0DB、5DB、10DB 或 15DB",
       "power：'%1' 不是 1 到 4、0DB、5DB、10DB 或 15DB",
       "power: '%1' is not 1 to 4, 0DB, 5DB, 10DB or 15DB"}}},
    {P::ModeNotOneOf,
     {{"mode：'%1' 不是 transparent 或 frame-head", "mode：'%1' 不是 transparent 或 frame-head",
       "mode: '%1' is not transparent or frame-head"}}},
    {P::FrameHeadByte,
     {{"frame-head：'%1' 不是一个十六进制字节（00 到 FF）",
       "frame-head：'%1' 不是一個十六進位位元組（00 到 FF）",
       "frame-head: '%1' is not one byte in hex (00 to FF)"}}},
    {P::NoParameter, {{"'%1' 不是参数", "'%1' 不是參數", "'%1' is no parameter"}}},
    {P::TakesOneValue, {{"%1 取 1 个值", "%1 取 1 個值", "%1 takes 1 value"}}},
    {P::TakesValues, {{"%1 取 %2 个值", "%1 取 %2 個值", "%1 takes %2 values"}}},
    {P::WrittenAs, {{"%1：%2", "%1：%2", "%1: %2"}}},
};
// A phrase added to the enum without a row stops the build. The order is not checked here: for a
// row out of place, TextsIn gives empty texts.
static_assert(std::size(kRows) == static_cast<size_t>(Phrase::kCount));

// The key serves only the error message. The search compares the full long long, so the cast
// happens only after the number has matched a table rate.
int RateValue(std::string_view key, const std::string& text) {
  const auto n = Whole(text);
  if (!n || std::find(kRateValues.begin(), kRateValues.end(), *n) == kRateValues.end())
    throw ParameterError(Said(Phrase::RateNotOneOf, {Said::Fact(std::string(key)), Said::Fact(text),
                                                     Said::Fact(RateList())}));
  return static_cast<int>(*n);
}

}  // namespace

// An item outside the table, -1 included, makes at() throw std::out_of_range.
std::string ParityName(int item) {
  return Folded(kParityTexts.at(static_cast<size_t>(item)), false);
}

std::string RateList() {
  std::string rates;
  for (const int r : kRateValues) rates += (rates.empty() ? "" : " ") + std::to_string(r);
  return rates;
}

std::string ParityList() {
  std::string list;
  for (size_t i = 0; i < kParityTexts.size(); ++i) {
    const bool last = i + 1 == kParityTexts.size();
    // Three names a, b and c are joined as "a, b or c".
    list += (i == 0 ? "" : last ? " or " : ", ") + ParityName(static_cast<int>(i));
  }
  return list;
}

// An arity of 1 comes with an empty form, which CountProblem takes as having no pattern to show.
std::optional<ParameterForm> FormOf(std::string_view key) {
  if (key == "serial-rate") return ParameterForm{2, "RATE,PARITY"};
  if (std::find(kParameterKeys.begin(), kParameterKeys.end(), key) != kParameterKeys.end())
    return ParameterForm{1, {}};
  return std::nullopt;
}

std::vector<std::string> SplitValues(std::string_view text) {
  std::vector<std::string> values;
  for (size_t at = 0; at < text.size();) {
    // With no comma left, find gives npos; min turns it into the end of the text, so at + 1 cannot
    // wrap and the loop ends.
    const size_t comma = std::min(text.find(',', at), text.size());
    // Two commas in a row give an empty value between them, but nothing is added after a final
    // comma: "9600," is one value, and an empty text is none.
    values.emplace_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return values;
}

Said CountProblem(std::string_view key, size_t count, bool setCommand) {
  const std::optional<ParameterForm> form = FormOf(key);
  // An unknown key counts as no problem here; ReadParameter reports it.
  if (!form || count == form->arity) return {};
  std::string written(form->form);
  if (setCommand) std::replace(written.begin(), written.end(), ',', ' ');
  const Said takes = form->arity == 1
                         ? Said(Phrase::TakesOneValue, {Said::Fact(std::string(key))})
                         : Said(Phrase::TakesValues, {Said::Fact(std::string(key)),
                                                      Said::Fact(std::to_string(form->arity))});
  if (written.empty()) return takes;
  // The same form is shown as the operator would type it: "set serial-rate RATE PARITY" for the
  // set command, "serial-rate=RATE,PARITY" otherwise.
  return Said(Phrase::WrittenAs,
              {takes, Said::Fact(setCommand ? "set " + std::string(key) + " " + written
                                            : std::string(key) + "=" + written)});
}

const Texts& PhraseTexts(Phrase phrase) {
  return TextsIn(kRows, phrase);
}

Parameter ReadParameter(std::string_view key, const std::vector<std::string>& values) {
  Parameter p{std::string(key)};
  // Without a value this throws std::out_of_range, not ParameterError, and so does a serial-rate
  // without its second value below. Surplus values are ignored.
  const std::string& v = values.at(0);
  if (key == "serial-rate") {
    p.value = RateValue(key, v);
    const std::string parity = Folded(values.at(1), false);
    for (size_t i = 0; i < kParityTexts.size(); ++i)
      if (parity == ParityName(static_cast<int>(i))) return p.parity = static_cast<int>(i), p;
    // The last parity name is left out of this list and passed as an argument of its own, so each
    // language puts its own "or" before it.
    std::string first;
    for (size_t i = 0; i + 1 < kParityTexts.size(); ++i)
      first += (i == 0 ? "" : ", ") + ParityName(static_cast<int>(i));
    throw ParameterError(Said(Phrase::ParityNotOneOf,
                              {Said::Fact(p.key), Said::Fact(values[1]), Said::Fact(first),
                               Said::Fact(ParityName(static_cast<int>(kParityTexts.size() - 1)))}));
  }
  if (key == "air-rate") {
    p.value = RateValue(key, v);
  } else if (key == "channel") {
    const auto n = Whole(v);
    // The limits are tested on the long long, before the cast can cut anything off.
    if (!n || *n < 1 || *n > 255) throw ParameterError(Said(Phrase::ChannelRange, {Said::Fact(v)}));
    p.value = static_cast<int>(*n);
  } else if (key == "power") {
    p.value = PowerLevelOf(v);
    if (p.value == 0) throw ParameterError(Said(Phrase::PowerRange, {Said::Fact(v)}));
  } else if (key == "mode") {
    const std::string m = Folded(v, false);
    if (m != "transparent" && m != "frame-head")
      throw ParameterError(Said(Phrase::ModeNotOneOf, {Said::Fact(v)}));
    p.value = m == "transparent" ? 1 : 0;
  } else if (key == "frame-head") {
    // Two digits at most keep the value within FF and refuse a "0x" prefix before a digit. "-5"
    // also has two characters, hence the test for a negative value.
    const auto n = v.size() <= 2 ? Whole(v, 16) : std::nullopt;
    if (!n || *n < 0) throw ParameterError(Said(Phrase::FrameHeadByte, {Said::Fact(v)}));
    p.value = static_cast<int>(*n);
  } else {
    throw ParameterError(Said(Phrase::NoParameter, {Said::Fact(p.key)}));
  }
  return p;
}

// Gives text that ReadParameter accepts again, once a serial-rate is split at its comma. A
// frame-head of 10 becomes "0A", and a power is written as its level, not as its DB text.
std::string ValueText(const Parameter& p) {
  if (p.key == "serial-rate") return std::to_string(p.value) + "," + ParityName(p.parity);
  if (p.key == "mode") return p.value ? "transparent" : "frame-head";
  if (p.key == "frame-head") {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", p.value);
    return hex;
  }
  return std::to_string(p.value);
}

bool ChangesLine(std::string_view key) {
  return key == "serial-rate";
}

// Names the two exceptions only, so an unknown key also counts as readable.
bool Readable(std::string_view key) {
  return key != "mode" && key != "frame-head";
}

// "2" and "5db" both give level 2. A bare "5" is neither a level nor a DB text and gives 0, which
// no level uses.
int PowerLevelOf(std::string_view text) {
  const auto n = Whole(text);
  if (n && *n >= 1 && *n <= kPowerLevels) return static_cast<int>(*n);
  const std::string upper = Folded(text, true);
  for (size_t i = 0; i < kPowerTexts.size(); ++i)
    if (upper == kPowerTexts[i]) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace protocol
