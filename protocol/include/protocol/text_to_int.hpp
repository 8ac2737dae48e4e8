#pragma once
// Text-to-number conversion with the exact rules and error text that the operator sees.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol {

// An operator's text that does not convert; what() is the message shown in the error box.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Leading blanks, then either an optional sign and decimal digits (must fit a signed 32-bit
// integer) or a "$", "x", "X", "0x", "0X" prefix and hex digits (must fit 32 bits). Nothing may
// follow the digits. Throws ConversionError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Like StrToInt, without the error: false when the text does not convert.
bool TryStrToInt(std::string_view text, int32_t& value);

}  // namespace protocol
