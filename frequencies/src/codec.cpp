#include "frequencies/codec.hpp"

#include <charconv>
#include <optional>

namespace frequencies {

std::string FrequencyTextToDigits(std::string_view text) {
  std::string digits(text.substr(0, 3));
  if (text.size() > 4) digits += text.substr(4);
  while (digits.size() < 8) digits += '0';
  return digits;
}

int HexTextToBytes(std::span<uint8_t> dest, std::string_view text) {
  std::string packed;
  for (char c : text) {
    if (c != ' ') packed += c;
  }
  size_t count = 0;
  for (size_t i = 0; i < packed.size() && count < dest.size(); i += 2) {
    const int32_t v = protocol::StrToInt("0x" + packed.substr(i, 2));
    dest[count++] = static_cast<uint8_t>(v & 0xFF);
  }
  return static_cast<int>(count);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

double TextToFloat(std::string_view text) {
  const auto fail = [&]() -> double {
    throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
  };
  const std::string_view t = TrimBlanks(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantissaDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return fail();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return fail();
  }
  if (i != t.size()) return fail();
  // from_chars ignores the locale, so the point is the separator everywhere.
  const std::string_view number = t.front() == '+' ? t.substr(1) : t;
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return fail();
  return v;
}

bool InFrequencyRange(double mhz) {
  return mhz >= 100.0 && mhz < 1000.0;
}

namespace {

// Blanks around, an optional "+", digits, an optional point and digits: a number whose digits
// are its value. Returns it without the "+" and the leading zeros beyond three integer digits,
// or nothing for another form.
std::optional<std::string> PlainDecimal(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  size_t i = 0, digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0 || i != t.size()) return std::nullopt;
  // Zeros go only while more than three integer digits stand: "0100" is "100", but "010.00000"
  // (what 01 00 00 00 reads as) keeps its form.
  const auto integerDigits = [&] { return std::min(t.find('.'), t.size()); };
  while (integerDigits() > 3 && t[0] == '0') t.remove_prefix(1);
  return std::string(t);
}

}  // namespace

std::array<uint8_t, 4> FrequencyTextToBytes(std::string_view text) {
  // A plain number is written as its value ("0100" is 100 MHz, not 10); any other form takes the
  // positional path, whose first pair that is not hexadecimal fails the integer conversion.
  const std::optional<std::string> plain = PlainDecimal(text);
  const std::string digits = FrequencyTextToDigits(plain ? *plain : TrimBlanks(text));
  std::array<uint8_t, 4> bytes{};
  HexTextToBytes(bytes, digits);
  for (size_t i = 0; i < 8 && i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') {  // hexadecimal but not decimal, as in "1e2"
      throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    }
  }
  return bytes;
}

}  // namespace frequencies
