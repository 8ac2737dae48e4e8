// The frequency codecs: four wire bytes shown as text and written back give the same bytes when
// they are packed BCD, and are refused with the conversion error when they are not; any text at
// all converts or is refused, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frequencies/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    const std::span<const uint8_t, 4> bytes(data, 4);
    bool bcd = true;
    for (uint8_t b : bytes) bcd = bcd && (b >> 4) <= 9 && (b & 0x0F) <= 9;
    const std::string text = frequencies::FrequencyBytesToText(bytes);
    try {
      const auto back = frequencies::FrequencyTextToBytes(text);
      if (!bcd || !std::equal(back.begin(), back.end(), bytes.begin())) std::abort();
    } catch (const frequencies::ConversionError&) {
      if (bcd) std::abort();
    }
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)frequencies::TextToFloat(text);
    (void)frequencies::FrequencyTextToBytes(text);
  } catch (const frequencies::ConversionError&) {
  }
  return 0;
}
