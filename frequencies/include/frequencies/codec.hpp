#pragma once
// Frequency texts ("433.92500", MHz) and their four-byte packed-BCD wire form (43 39 25 00).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/decode.hpp"
#include "protocol/text_to_int.hpp"

namespace frequencies {

using protocol::ConversionError;
// Two upper-case hex digits per byte, the point after the third: 43 39 25 00 -> "433.92500".
using protocol::FrequencyBytesToText;

// By character position: the first three characters, then those from the fifth on, padded with
// "0" to at least eight. "433.9" -> "43390000".
std::string FrequencyTextToDigits(std::string_view text);

// Drops every blank, then stores each pair of characters (read as "0x" + pair) as one byte, at
// most dest.size() of them. Returns the number stored. Throws ConversionError for a pair that
// is not hexadecimal.
int HexTextToBytes(std::span<uint8_t> dest, std::string_view text);

// Leading and trailing blanks, a sign, a point as the decimal separator whatever the locale, an
// exponent. Throws ConversionError "'<text>' is not a valid floating point value".
double TextToFloat(std::string_view text);

// 100 MHz up to, but not including, 1000 MHz: the wire form has three integer digits.
bool InFrequencyRange(double mhz);

// The four bytes that a write sends for a frequency text. Blanks around it are ignored. A plain
// decimal number ("+0433.925") is taken by its value, without the sign and leading zeros; another
// form (an exponent) is taken by position: a pair that is not hexadecimal throws the integer
// conversion error ("'0x4.' ..."), digits that are hexadecimal but not decimal ("1e2") the
// floating-point error for the text.
std::array<uint8_t, 4> FrequencyTextToBytes(std::string_view text);

std::string_view TrimBlanks(std::string_view text);

}  // namespace frequencies
