// The simulated radio's own splitter and radio on any byte stream: every frame it passes on is
// one that the program's independent validation accepts too, and the radio answers it or not
// without harm. The first byte chooses where the stream is cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/frame.hpp"
#include "sim/radio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 32;
  sim::FrameSplitter splitter;
  sim::Radio radio;
  for (size_t at = 1; at < size; at += chunk) {
    splitter.Push(data + at, std::min(chunk, size - at));
    while (auto frame = splitter.Next()) {
      if (!protocol::IsValidFrame(frame->data(), static_cast<int>(frame->size()))) std::abort();
      const sim::Reaction reaction = radio.React(*frame);
      if (!reaction.answer.empty() &&
          !protocol::IsValidFrame(reaction.answer.data(),
                                  static_cast<int>(reaction.answer.size())) &&
          reaction.answer.size() != 1) {  // an RSSI byte is not a frame
        std::abort();
      }
    }
  }
  return 0;
}
