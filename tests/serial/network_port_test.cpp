// Network ports' names: the URL forms, TLS options travelling with the name, names the library
// makes anew (pinned, with options added), and fingerprints as people paste them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serial/network.hpp"

namespace {

TEST(NetworkPort, UrlForms) {
  const struct {
    const char* url;
    const char* text;       // "" when refused
    bool setsLineSettings;  // RFC 2217 (true) or raw TCP
  } cases[] = {
      {"rfc2217://rack-3:4001", "rack-3:4001", true},
      {"tcp://10.1.2.3:4002", "10.1.2.3:4002", false},
      {"rfc2217://[::1]:4001", "[::1]:4001", true},
      {"rfc2217://::1:4001", "", true},  // IPv6 needs its brackets
      {"rfc2217://host:0", "", true},
      {"rfc2217://host:65536", "", true},
      {"rfc2217://host", "", true},
      {"rfc2217://:4001", "", true},
      {"telnet://host:23", "", true},
      {"tcp://a,COM9=b:4002", "", false},  // would split a list of ports
      {"rfc2217://ra ck:4001", "", true},
      {"rfc2217://[fe80::1%eth0]:4001", "[fe80::1%eth0]:4001", true},
      {"/dev/ttyUSB0", "", true},
  };
  for (const auto& c : cases) {
    const auto p = serial::ParseNetworkPort(c.url);
    EXPECT_EQ(p ? p->Text() : std::string(), c.text) << c.url;
    EXPECT_EQ(p ? p->setsLineSettings : c.setsLineSettings, c.setsLineSettings) << c.url;
  }
  EXPECT_TRUE(serial::IsNetworkName("telnet://host:23"));
  EXPECT_FALSE(serial::IsNetworkName("/dev/serial/by-id/usb-x://y"));
}

// A host is read one way by the resolver, the certificate check and OpenSSL alike: an address
// only in its usual form, every other numeric form refused with the form to write.
TEST(NetworkPort, AnAddressIsTakenOnlyInItsUsualForm) {
  const struct {
    const char* url;
    const char* problem;  // "" when taken; else a part of the refusal
  } cases[] = {
      {"tcp+tls://127.0.0.1:4002", ""},
      {"tcp+tls://10.0.0.1:4002", ""},
      {"tcp://radio-7.example:4002", ""},
      {"tcp://radio.example.:4002", ""},  // a name's root dot
      {"tcp://1host:4002", ""},           // a label may start with a digit
      {"tcp+tls://[::1]:4002", ""},
      {"tcp+tls://[::ffff:127.0.0.1]:4002", ""},
      {"tcp+tls://[fe80::1%eth0]:4002", ""},
      {"tcp+tls://010.0.0.1:4002", "four decimal parts"},
      {"tcp+tls://127.1:4002", "four decimal parts"},
      {"tcp+tls://2130706433:4002", "four decimal parts"},
      {"tcp+tls://0x7f.0.0.1:4002", "four decimal parts"},
      {"tcp+tls://host.0x1f:4002", "four decimal parts"},
      {"tcp+tls://1.2.3.4.:4002", "trailing dot makes it a name): write 1.2.3.4"},
      {"tcp+tls://127.0.0.256:4002", "four decimal parts"},
      {"rfc2217://[0:0::1]:4001", "write [::1]"},
      {"rfc2217://[::0001]:4001", "write [::1]"},
      {"rfc2217://[2001:DB8::1]:4001", "write [2001:db8::1]"},
      {"rfc2217://[fe80:0::1%eth0]:4001", "write [fe80::1%eth0]"},
  };
  for (const auto& c : cases) {
    const auto parsed = serial::ParseNetworkPort(c.url);
    const std::string problem = serial::NetworkNameProblem(c.url).English();
    EXPECT_EQ(parsed.has_value(), *c.problem == '\0') << c.url;
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "") << c.url;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.url << ": " << problem;
  }
}

// TLS ports: the options travel with the name and come back from Url() as they went in.
TEST(NetworkPort, TlsOptionsTravelWithTheName) {
  const std::string pin = "sha256:" + std::string(64, 'a');
  const std::string normalPin = *serial::NormalFingerprint(pin);
  EXPECT_EQ(normalPin.size(), 7u + 64 + 31);
  EXPECT_EQ(normalPin.substr(0, 12), "sha256:AA:AA");
  const struct {
    std::string url, back, problem;  // back "" when refused; problem "" when taken
  } cases[] = {
      {"rfc2217+tls://rack-3:4001", "rfc2217+tls://rack-3:4001", ""},
      {"TCP+TLS://[::1]:4002?fingerprint=" + pin, "tcp+tls://[::1]:4002?fingerprint=" + normalPin,
       ""},
      {"rfc2217+tls://h:1?ca=/etc/my%20ca.pem", "rfc2217+tls://h:1?ca=/etc/my%20ca.pem", ""},
      {"rfc2217+tls://h:1?cert=C:\\bench\\c.pem&key=k%2Cey.pem",
       "rfc2217+tls://h:1?cert=C:\\bench\\c.pem&key=k%2Cey.pem", ""},
      {"rfc2217://h:1?ca=x", "", "options after '?' are TLS options: rfc2217+tls://"},
      {"rfc2217+tls://h:1?pin=x", "", "'pin' is not an option of a TLS port"},
      {"tcp+tls://h:1?cert=c.pem&key=k.pem&keypass=/etc/radioset/k%20pass",
       "tcp+tls://h:1?cert=c.pem&key=k.pem&keypass=/etc/radioset/k%20pass", ""},
      {"rfc2217+tls://h:1?keypass=p", "", "keypass is the passphrase of a key"},
      {"rfc2217+tls://h:1?cert=c.pem", "", "cert and key go together"},
      {"rfc2217+tls://h:1?fingerprint=sha256:12", "", "64 hex digits"},
      {"rfc2217+tls://h:1?ca=a&ca=b", "", "ca is given twice"},
      {"rfc2217+tls://h:1?ca=a&fingerprint=" + pin, "", "ca or fingerprint, not both"},
      {"rfc2217+tls://h:1?ca=%4", "", "ca needs a value"},
      {"rfc2217+tls://h:1?", "", "no option after '?'"},
      {"tls://h:1", "", "rfc2217+tls://, tcp+tls://"},
  };
  for (const auto& c : cases) {
    const auto p = serial::ParseNetworkPort(c.url);
    EXPECT_EQ(p ? p->Url() : std::string(), c.back) << c.url;
    if (p) {
      EXPECT_EQ(serial::ParseNetworkPort(p->Url())->options, p->options) << c.url;
    }
    const std::string problem = serial::NetworkNameProblem(c.url).English();
    EXPECT_EQ(problem.empty(), c.problem.empty()) << c.url << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.url << ": " << problem;
  }
}

// A port's name made anew by the library: pinned to a certificate (the CA file goes, the client's
// own files stay), or with options given beside it added, a different value of its own refused.
TEST(NetworkPort, PinnedAndAddedNamesKeepWhatTheyShould) {
  const std::string pin = *serial::NormalFingerprint(std::string(64, 'b'));
  const struct {
    const char* name;
    std::optional<std::string> pinned;
  } pins[] = {
      {"rfc2217+tls://rack-3:4001?ca=/etc/ca.pem&cert=c.pem&key=k.pem",
       "rfc2217+tls://rack-3:4001?fingerprint=" + pin + "&cert=c.pem&key=k.pem"},
      {"tcp+tls://[::1]:4002", "tcp+tls://[::1]:4002?fingerprint=" + pin},
      {"rfc2217://rack-3:4001", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
  };
  for (const auto& c : pins) EXPECT_EQ(serial::PinnedPortName(c.name, pin), c.pinned) << c.name;

  serial::TlsOptions given;
  given.ca = "/etc/bench ca.pem";
  auto added = serial::WithTlsOptions("tcp+tls://h:1", given);
  EXPECT_EQ(added.name, "tcp+tls://h:1?ca=/etc/bench%20ca.pem");
  added = serial::WithTlsOptions("tcp+tls://h:1?ca=/etc/bench%20ca.pem", given);  // the same
  EXPECT_EQ(added.name, "tcp+tls://h:1?ca=/etc/bench%20ca.pem");
  added = serial::WithTlsOptions("tcp+tls://h:1?ca=/etc/other.pem", given);
  EXPECT_EQ(added.clash, "ca");
  EXPECT_EQ(added.own, "/etc/other.pem");
  EXPECT_TRUE(added.name.empty());
  EXPECT_FALSE(serial::WithTlsOptions("tcp://h:1", given).tlsPort);
}

// A fingerprint as people paste it: openssl's whole line (3.x and 1.1 spell it differently), bare
// hex, either case, with or without colons; anything else is refused.
TEST(NetworkPort, AFingerprintIsTakenInTheFormsPeoplePaste) {
  std::string lower, upper, bare;
  for (int i = 0; i < 32; ++i) {
    lower += (i ? ":" : "") + std::string("5d");
    upper += (i ? ":" : "") + std::string("5D");
    bare += "5d";
  }
  for (const std::string& pasted : {"sha256 Fingerprint=" + upper, "SHA256 Fingerprint=" + upper,
                                    "SHA256:" + lower, lower, bare, "  " + upper + "\n"})
    EXPECT_EQ(serial::NormalFingerprint(pasted), "sha256:" + upper) << pasted;
  for (const std::string& bad : {"md5:" + bare, "sha1 Fingerprint=" + upper, bare.substr(2),
                                 bare + "5d", std::string("sha256:"), "sha256:" + bare + "x"})
    EXPECT_FALSE(serial::NormalFingerprint(bad)) << bad;
}

}  // namespace
