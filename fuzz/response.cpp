// The answer path: whatever arrives on the line, the frame check and the decoder (the one reader
// of packages) agree and never reach past the package.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <variant>

#include "protocol/decode.hpp"
#include "protocol/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int length = static_cast<int>(size);
  const bool valid = protocol::IsValidFrame(data, length);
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
