// What the server's first TLS bytes, in the clear, say: a client certificate asked for, an alert
// that ended the handshake; the same however the bytes are split across reads.
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "tls.hpp"

namespace {

using serial::tls::HandshakeWatch;

HandshakeWatch Watched(const std::vector<uint8_t>& bytes, size_t piece) {
  HandshakeWatch w;
  for (size_t at = 0; at < bytes.size(); at += piece)
    w.Feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  return w;
}

TEST(HandshakeWatch, ACertificateRequestAndAnAlertInTheClear) {
  // A ServerHello's start, then a CertificateRequest (type 13) in one handshake record.
  const auto request = Bytes("16 03 03 00 08 02 00 00 00 0D 00 00 00");
  const auto versionAlert = Bytes("15 03 03 00 02 02 46");  // fatal, protocol_version
  const struct {
    std::vector<uint8_t> bytes;
    bool requested;
    int alert;
    int version = 0;
  } cases[] = {
      {request, true, -1},
      {versionAlert, false, 70},
      // A ServerHello that chose TLS 1.1.
      {Bytes("16 03 02 00 06 02 00 00 02 03 02"), false, -1, 0x0302},
      // After ChangeCipherSpec everything is encrypted: an alert there is not read.
      {Bytes("14 03 03 00 01 01 15 03 03 00 02 02 28"), false, -1},
      // Not TLS at all (a Telnet server's IAC): nothing is read from it.
      {Bytes("FF FD 2C 15 03 03 00 02 02 46"), false, -1},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{3}, c.bytes.size()}) {
      const HandshakeWatch w = Watched(c.bytes, piece);
      EXPECT_EQ(w.CertificateRequested(), c.requested) << HexOf(c.bytes) << " by " << piece;
      EXPECT_EQ(w.Alert(), c.alert) << HexOf(c.bytes) << " by " << piece;
      EXPECT_EQ(w.ServerVersion(), c.version) << HexOf(c.bytes) << " by " << piece;
    }
  }
  EXPECT_EQ(serial::tls::AlertWords(70), "protocol version");
  EXPECT_EQ(serial::tls::AlertWords(40), "handshake failure");
  EXPECT_EQ(serial::tls::AlertWords(200), "alert 200");
}

}  // namespace
