// The RFC 2217 client's receive path: whatever a server sends, nothing crashes and no more data
// comes out than went in; and the radio's data wrapped in Telnet (0xFF doubled, option
// negotiations and COM port notifications between its bytes), fed in pieces of any size, comes
// out exactly as it went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "telnet.hpp"

namespace telnet = serial::telnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    telnet::Session raw;
    raw.Feed({data, size});
    std::vector<uint8_t> out(size + 1);
    if (raw.TakeData(out) > size) std::abort();
  }
  if (size < 1) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < payload.size(); ++i) {
    const std::vector<uint8_t> one = telnet::Escaped(payload.subspan(i, 1));
    stream.insert(stream.end(), one.begin(), one.end());
    // Now and then a negotiation or a notification between data bytes.
    switch (payload[i] % 5) {
      case 0:
        stream.insert(stream.end(), {telnet::kIac, telnet::kWill, payload[i]});
        break;
      case 1:
        stream.insert(stream.end(),
                      {telnet::kIac, telnet::kSb, telnet::kComPort, 106,
                       static_cast<uint8_t>(payload[i] & 0x7F), telnet::kIac, telnet::kSe});
        break;
      default:
        break;
    }
  }
  telnet::Session session;
  std::vector<uint8_t> got;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t n = std::min(piece, stream.size() - at);
    session.Feed(std::span<const uint8_t>(stream).subspan(at, n));
    uint8_t buffer[8];
    while (session.HasData()) {
      const size_t k = session.TakeData(buffer);
      got.insert(got.end(), buffer, buffer + k);
    }
  }
  if (got != std::vector<uint8_t>(payload.begin(), payload.end())) std::abort();
  return 0;
}
