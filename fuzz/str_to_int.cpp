// The integer conversion against the C library's on what both accept: blanks (spaces), an
// optional sign and decimal digits.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/text_to_int.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  const bool ours = protocol::TryStrToInt(text, value);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;  // blanks only: strtoll also skips tabs, CR, LF
  size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  const size_t digits = j;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
  if (j > digits && j == text.size() &&
      (i == text.size() || !std::isspace(static_cast<unsigned char>(text[i])))) {
    errno = 0;
    char* end = nullptr;
    const long long theirs = std::strtoll(text.c_str() + i, &end, 10);
    const bool fits = errno == 0 && theirs >= INT32_MIN && theirs <= INT32_MAX;
    if (ours != fits || (fits && value != theirs)) std::abort();
  }
  return 0;
}
