// GBK at the file boundary: text that reads as GBK without a replacement character goes back to
// the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frequencies/gbk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string gbk(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = frequencies::GbkToUtf8(gbk);
  if (utf8.find("\xEF\xBF\xBD") != std::string::npos) return 0;  // not GBK: replaced, not kept
  if (frequencies::Utf8ToGbk(utf8) != gbk) std::abort();
  return 0;
}
