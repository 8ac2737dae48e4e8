// The table of schemes: how a name finds its row, what the door reads of a name, and a row found
// by what its lines do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "serial/schemes.hpp"

namespace {

TEST(Schemes, ANameFindsTheLongestPrefixInAnyCase) {
  struct Case {
    const char* name;
    const char* prefix;  // nullptr: no row (a system device's name)
  };
  for (const Case& c :
       {Case{"rfc2217://a:1", "rfc2217://"}, Case{"RFC2217+TLS://a:1", "rfc2217+tls://"},
        Case{"Tcp://a:1", "tcp://"}, Case{"tcp+tls://a:1", "tcp+tls://"},
        Case{"loop://radio", "loop://"}, Case{"/dev/ttyUSB0", nullptr}, Case{"COM9", nullptr},
        Case{"telnet://a:1", nullptr}}) {
    const serial::Scheme* row = serial::SchemeOfName(c.name);
    if (c.prefix == nullptr) {
      EXPECT_EQ(row, nullptr) << c.name;
    } else {
      ASSERT_NE(row, nullptr) << c.name;
      EXPECT_EQ(row->prefix, c.prefix) << c.name;
    }
  }
}

// The door's reading of a name: its row, what is wrong with it and its kind, where it points, and
// how the library writes it.
TEST(Schemes, TheDoorReadsEveryKindOfName) {
  struct Case {
    const char* name;
    bool scheme;
    serial::NameFault fault;
    const char* where;
    const char* canonical;
  };
  using F = serial::NameFault;
  for (const Case& c : {
           Case{"/dev/ttyUSB0", false, F::None, "", "/dev/ttyUSB0"},
           Case{"RFC2217://Rack-3:4001", true, F::None, "Rack-3:4001", "rfc2217://Rack-3:4001"},
           Case{"tcp://[::1]:4002", true, F::None, "[::1]:4002", "tcp://[::1]:4002"},
           Case{"rfc2217://rack-3", true, F::NoPortNumber, "", "rfc2217://rack-3"},
           Case{"tcp://rack-3:0", true, F::Other, "", "tcp://rack-3:0"},
           Case{"telnet://rack-3:23", false, F::Other, "", "telnet://rack-3:23"},
           Case{"loop://", true, F::Other, "", "loop://"},
           Case{"loop://bench", true, F::None, "bench", "loop://bench"},
       }) {
    const serial::PortNameFacts facts = serial::ReadPortName(c.name);
    EXPECT_EQ(facts.HasScheme(), c.scheme) << c.name;
    EXPECT_EQ(facts.fault, c.fault) << c.name << ": " << facts.problem.English();
    EXPECT_EQ(facts.problem.empty(), c.fault == F::None) << c.name;
    EXPECT_EQ(facts.where, c.where) << c.name;
    EXPECT_EQ(facts.canonical, c.canonical) << c.name;
  }
  EXPECT_NE(serial::ReadPortName("telnet://rack-3:23").problem.English().find(serial::SchemeList()),
            std::string::npos);  // an unknown scheme's refusal names the schemes there are
}

// Two names are one port when their rows say so: a server's address, whatever the scheme, case
// or spelling of its name; a device by its real path; a line in memory by its name.
TEST(Schemes, TwoNamesOfOnePortShareAKey) {
  EXPECT_EQ(serial::PortIdentities("rfc2217://127.0.0.1:4001"),
            serial::PortIdentities("TCP+TLS://127.0.0.1:4001?fingerprint=" + std::string(64, 'a')));
  EXPECT_NE(serial::PortIdentities("rfc2217://127.0.0.1:4001"),
            serial::PortIdentities("rfc2217://127.0.0.1:4002"));
  const std::string link = ::testing::TempDir() + "schemes-test-link";
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);
  EXPECT_EQ(serial::PortIdentities(link), serial::PortIdentities("/dev/null"));
  std::filesystem::remove(link);
  EXPECT_EQ(serial::PortIdentities("loop://bench"), std::vector<std::string>{"loop://bench"});
  EXPECT_EQ(serial::PortIdentities("rfc2217://"), std::vector<std::string>{"rfc2217://"});
}

// A caller asks for a row by what its lines do; the rows that set the line settings detect.
TEST(Schemes, ARowIsFoundByWhatItsLinesDo) {
  for (const bool tls : {false, true}) {
    for (const bool sets : {false, true}) {
      const serial::Scheme& row = serial::NetworkSchemeRow(sets, tls);
      EXPECT_TRUE(row.network);
      EXPECT_EQ(row.tls, tls);
      EXPECT_EQ(row.traits.setsLineSettings, sets);
    }
  }
  EXPECT_EQ(serial::SchemeList(serial::SchemeSet::Tls, " or ", true),
            "rfc2217+tls://HOST:PORT or tcp+tls://HOST:PORT");
}

// A port that keeps its server's settings advises the row that sets them, inside TLS if it is.
TEST(Schemes, AKeptLineAdvisesTheSchemeThatSetsIt) {
  EXPECT_EQ(serial::KeptLineRefusal(serial::KeptLine::Detect, "tcp://rack-3:4002").English(),
            "a raw TCP port keeps its server's line settings; use rfc2217:// to detect");
  const std::string change =
      serial::KeptLineRefusal(serial::KeptLine::Change, "TCP+TLS://rack-3:4002").English();
  EXPECT_NE(change.find("through rfc2217+tls://"), std::string::npos) << change;
  EXPECT_NE(serial::KeptLineRefusal(serial::KeptLine::Change, "tcp+tls://r:1")
                .In(protocol::Language::Simplified)
                .find("通过 rfc2217+tls:// 修改"),
            std::string::npos);
}

}  // namespace
