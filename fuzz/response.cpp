// The answer path: whatever arrives on the line, validation and parsing agree and never reach
// past the package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int length = static_cast<int>(size);
  const bool valid = protocol::IsValidFrame(data, length);
  const auto response = protocol::ParseResponse(data, length);
  if (valid != response.has_value()) std::abort();
  if (response) {
    // LEN - 2 values from position 4, inside the package; none for LEN 0 or 1.
    const size_t values = data[2] >= 2 ? data[2] - 2u : 0u;
    if (response->values.size() != values) std::abort();
    if (values > 0 && response->values.data() != data + 4) std::abort();
    if (response->code != data[3]) std::abort();
  }
  return 0;
}
