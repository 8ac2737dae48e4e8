// The TLS words both builds share: a fingerprint's form, an alert's words, and which failure a
// server's alert is, by what was asked and given.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "serial/errors.hpp"
#include "serial/network_port.hpp"
#include "tls_words.hpp"

namespace {

// Checks the wording the TLS code shows people, with fixed tables and no connection. A digest
// becomes fingerprint text, which must come through the port's own normalising unchanged. Alert
// numbers go in with what was asked and given, and come back as a thrown CommError whose failure
// kind, reason and device are compared.
TEST(TlsWords, AFingerprintIsWrittenAsAPortTakesIt) {
  std::array<uint8_t, 32> digest{};
  // Gives neighbouring bytes different values, so a wrong order would show: 0x0A, 0x12, 0x1A and
  // on; the last sum, 258, wraps to 0x02.
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 8 + 0x0A);
  const std::string text = serial::tls::FingerprintText(digest);
  EXPECT_EQ(text.substr(0, 16), "sha256:0A:12:1A:");
  EXPECT_EQ(text.size(), 7 + 32 * 3 - 1);
  EXPECT_EQ(serial::NormalFingerprint(text), text);  // the same form a port's option keeps
}

// The number alone does not decide: 40 blames the client certificate when one was asked for and
// none given, but is a plain TLS failure when none was asked.
TEST(TlsWords, AnAlertIsTheFailureOfWhatWasAskedAndGiven) {
  serial::NetworkPort port;
  port.tls = true;
  port.host = "rack-3";
  port.port = "4001";
  const struct {
    int description;
    bool certificateAsked;
    const char* given;
    serial::NetworkFailure failure;
    const char* says;
  } cases[] = {
      {70, false, "", serial::NetworkFailure::TlsVersion, "TLS 1.2 or later"},
      {42, true, "bench-1.pem", serial::NetworkFailure::ClientCertificate,
       "refused the client certificate bench-1.pem (bad certificate)"},
      {116, true, "", serial::NetworkFailure::ClientCertificate, "client certificate"},
      {40, true, "", serial::NetworkFailure::ClientCertificate, "client certificate"},
      {40, false, "", serial::NetworkFailure::TlsFailed, "(handshake failure)"},
      {47, true, "bench-1.pem", serial::NetworkFailure::TlsFailed, "(illegal parameter)"},
      {250, false, "", serial::NetworkFailure::TlsFailed, "(alert 250)"},
  };
  for (const auto& c : cases) {
    try {
      serial::tls::RefuseByAlert(port, c.description, c.certificateAsked, c.given);
    } catch (const serial::CommError& e) {
      EXPECT_EQ(e.failure(), c.failure) << c.description;
      EXPECT_NE(e.reason().find(c.says), std::string::npos) << c.description << ": " << e.reason();
      EXPECT_EQ(e.device(), port.Url());
    }
  }
}

}  // namespace
