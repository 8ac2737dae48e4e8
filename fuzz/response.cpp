// The answer path: whatever arrives on the line, validation, parsing and the decoder agree and
// never reach past the package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <variant>

#include "protocol/decode.hpp"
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
  // Only a valid frame decodes to an answer; a frequency answer's bytes are the package's own.
  const protocol::Answer answer = protocol::Decode({data, size});
  const bool dropped = std::holds_alternative<protocol::answer::Dropped>(answer);
  if (!valid && !dropped) std::abort();
  if (const auto* f = std::get_if<protocol::answer::Frequency>(&answer)) {
    if (size < 13 || f->channel != data[4]) std::abort();
    for (size_t i = 0; i < f->bytes.size(); ++i) {
      if (f->bytes[i] != data[5 + i]) std::abort();
    }
  }
  return 0;
}
