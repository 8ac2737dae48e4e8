// What a TLS 1.2 server's handshake says in the clear: a client certificate asked for, an alert,
// the version chosen.
#include "handshake_watch.hpp"

namespace serial::tls {

void HandshakeWatch::Feed(std::span<const uint8_t> bytes) {
  constexpr uint8_t kChangeCipherSpec = 20, kHandshake = 22, kApplicationData = 23;
  constexpr uint8_t kCertificateRequest = 13;
  constexpr size_t kMostRecord = 5 + 18432;  // a header and TLS 1.2's largest ciphertext
  if (done_) return;
  records_.insert(records_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  while (!done_ && records_.size() - at >= 5) {
    const uint8_t type = records_[at];
    const size_t length = size_t{records_[at + 3]} << 8 | records_[at + 4];
    if (type < kChangeCipherSpec || type > 24 || length + 5 > kMostRecord) {
      done_ = true;  // not a TLS record
      break;
    }
    if (records_.size() - at < 5 + length) break;
    if (type == kChangeCipherSpec || type == kApplicationData) done_ = true;
    constexpr uint8_t kAlert = 21;
    if (type == kAlert && length >= 2 && alert_ < 0) alert_ = records_[at + 6];
    if (type == kHandshake) {
      handshake_.insert(handshake_.end(), records_.begin() + static_cast<long>(at + 5),
                        records_.begin() + static_cast<long>(at + 5 + length));
      while (handshake_.size() >= 4) {
        const size_t size =
            size_t{handshake_[1]} << 16 | size_t{handshake_[2]} << 8 | handshake_[3];
        if (handshake_[0] == kCertificateRequest) requested_ = true;
        constexpr uint8_t kServerHello = 2;
        if (handshake_[0] == kServerHello && size >= 2 && handshake_.size() >= 6 &&
            serverVersion_ == 0)
          serverVersion_ = handshake_[4] << 8 | handshake_[5];
        if (handshake_.size() < 4 + size) break;
        handshake_.erase(handshake_.begin(), handshake_.begin() + static_cast<long>(4 + size));
      }
      if (handshake_.size() > (1u << 16)) done_ = true;  // no handshake message is that long here
    }
    at += 5 + length;
  }
  records_.erase(records_.begin(), records_.begin() + static_cast<long>(at));
  if (done_) {
    records_.clear();
    handshake_.clear();
  }
}

}  // namespace serial::tls
