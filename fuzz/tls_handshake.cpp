// What a server's first TLS bytes say of a client certificate and of an alert: whatever they
// are, nothing crashes, and the answers are the same however the bytes are split across reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = data[0] % 23 + 1;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  serial::tls::HandshakeWatch whole, split;
  whole.Feed(bytes);
  for (size_t at = 0; at < bytes.size(); at += piece)
    split.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));
  if (whole.CertificateRequested() != split.CertificateRequested()) std::abort();
  if (whole.Alert() != split.Alert()) std::abort();
  if (whole.ServerVersion() != split.ServerVersion()) std::abort();
  return 0;
}
