#pragma once
// What a TLS 1.2 server's handshake says in the clear (handshake_watch.cpp).
#include <cstdint>
#include <span>
#include <vector>

namespace serial::tls {

// Whether a server asked for a client certificate, read from its TLS 1.2 handshake, which is in
// the clear up to its ChangeCipherSpec (where Schannel does not say so itself, as under Wine).
// Takes the server's bytes as they came, records split or joined anyhow; keeps at most one
// record and one handshake message.
class HandshakeWatch {
 public:
  void Feed(std::span<const uint8_t> bytes);
  bool CertificateRequested() const { return requested_; }
  // The description of the first alert the server sent in the clear (a refused handshake), or
  // -1.
  int Alert() const { return alert_; }
  // The version the server's hello chose (0x0303 for TLS 1.2, also TLS 1.3's legacy field), or 0.
  int ServerVersion() const { return serverVersion_; }

 private:
  std::vector<uint8_t> records_;    // the start of a record not yet whole
  std::vector<uint8_t> handshake_;  // the start of a handshake message not yet whole
  bool done_ = false;               // encrypted from here on, or not TLS
  bool requested_ = false;
  int alert_ = -1;
  int serverVersion_ = 0;
};

}  // namespace serial::tls
