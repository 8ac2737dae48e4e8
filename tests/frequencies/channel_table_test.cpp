// The table file's rules, shared by the window and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frequencies/channel_table.hpp"
#include "frequencies/gbk.hpp"
#include "phrase_table.hpp"
#include "test_directory.hpp"

using frequencies::ChannelTable;
namespace fs = std::filesystem;

namespace {

// A FIFO, the one kind of file that an open would wait on (Linux only: the Windows run skips the
// test that needs it by name).
bool MakeFifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

class ChannelTableTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.Path(name); }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TestDirectory dir_{"radioset-table"};
};

TEST_F(ChannelTableTest, SavesInFileOrderAndLoadsBack) {
  ChannelTable table;
  for (int n = 1; n <= 32; ++n) {
    table.SetText(n, true, "4" + std::to_string(10 + n) + ".00000");
    table.SetText(n, false, "4" + std::to_string(50 + n) + ".00000");
  }
  table.Save(Path("t.ini"));
  const std::string file = Get(Path("t.ini"));
  EXPECT_EQ(file.rfind(frequencies::Utf8ToGbk("[公司]\r\n名称=Kavrelo\r\n") + "[TX]\r\n", 0), 0u);
  // Keys are written in file order (1-16 TX, RX, then 17-32), each into its side's section.
  ASSERT_NE(file.find("TX17=427.00000"), std::string::npos);
  EXPECT_LT(file.find("TX16=426.00000"), file.find("TX17=427.00000"));
  EXPECT_LT(file.find("TX32=442.00000"), file.find("[RX]\r\nRX1=451.00000"));

  ChannelTable loaded;
  ASSERT_EQ(loaded.Load(Path("t.ini")), frequencies::IniLoad::Read);
  for (int n = 1; n <= 32; ++n) {
    EXPECT_EQ(loaded.Text(n, true), table.Text(n, true));
    EXPECT_EQ(loaded.Text(n, false), table.Text(n, false));
  }
}

TEST_F(ChannelTableTest, EmptyTextsKeepTheFileAndMissingKeysReadAsZeros) {
  std::ofstream(Path("old.ini"), std::ios::binary) << "; kept\n[Tx]\nTx1=433.1\nTx2=433.2\n";
  ChannelTable table;
  table.SetText(2, true, "440.00000");
  table.Save(Path("old.ini"));
  ChannelTable loaded;
  loaded.Load(Path("old.ini"));
  EXPECT_EQ(loaded.Text(1, true), "433.1");  // an empty text keeps the file's value
  EXPECT_EQ(loaded.Text(2, true), "440.00000");
  EXPECT_EQ(loaded.Text(3, true), "000000");
  EXPECT_EQ(Get(Path("old.ini")).substr(0, 7), "; kept\n");

  ChannelTable missing;
  EXPECT_EQ(missing.Load(Path("none.ini")), frequencies::IniLoad::Missing);
  EXPECT_EQ(missing.Text(32, false), "000000");
}

TEST_F(ChannelTableTest, ARefusedFileLeavesTheTableAsItWas) {
  ASSERT_TRUE(MakeFifo(Path("fifo")));
  ChannelTable table;
  table.SetText(1, true, "433.92500");
  EXPECT_EQ(table.Load(Path("fifo")), frequencies::IniLoad::NotRegular);
  EXPECT_EQ(table.Text(1, true), "433.92500");
  EXPECT_EQ(table.Text(2, true), "");
}

TEST(CheckedFrequencyBytes, TheWindowsWriteRules) {
  const struct {
    const char* text;
    const char* bytesOrError;
  } cases[] = {
      {"433.92500", "43 39 25 00"},
      {" +0433.925 ", "43 39 25 00"},
      {"100", "10 00 00 00"},
      {"999.99999", "99 99 99 99"},
      {"99.99999", "'99.99999' is outside 100 to 1000 MHz"},
      {"1000", "'1000' is outside 100 to 1000 MHz"},
      {"000000", "'000000' is outside 100 to 1000 MHz"},
      {"", "'' is not a valid floating point value"},
      {"43x.1", "'43x.1' is not a valid floating point value"},
      {"4.339e2", "'0x4.' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      const auto b = frequencies::CheckedFrequencyBytes(c.text);
      char hex[16];
      std::snprintf(hex, sizeof hex, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
      got = hex;
    } catch (const frequencies::EntryError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.bytesOrError) << c.text;
  }
}

// A channel's two texts: every text is a number before any range is looked at, transmit before
// receive at each check; the first fault names its side.
TEST(CheckedFrequencyPair, ChecksComeInTheWindowsOrder) {
  using frequencies::EntryFault;
  const struct {
    const char* tx;
    const char* rx;
    EntryFault fault;
    bool transmit;
    const char* error;
  } cases[] = {
      {"99.99999", "433", EntryFault::OutOfRange, true, "'99.99999' is outside 100 to 1000 MHz"},
      {"1000.0001", "433", EntryFault::OutOfRange, true, "'1000.0001' is outside 100 to 1000 MHz"},
      {"433", "1000.0", EntryFault::OutOfRange, false, "'1000.0' is outside 100 to 1000 MHz"},
      {"", "433", EntryFault::NotANumber, true, "'' is not a valid floating point value"},
      // The receive text's conversion comes before the transmit text's range.
      {"5000", "abc", EntryFault::NotANumber, false, "'abc' is not a valid floating point value"},
      {"xyz", "abc", EntryFault::NotANumber, true, "'xyz' is not a valid floating point value"},
      {"433,925", "433", EntryFault::NotANumber, true,
       "'433,925' is not a valid floating point value"},
      // 1e2 is 100 MHz by value but its digits are not BCD.
      {"1e2", "433", EntryFault::NotEncodable, true, "'1e2' is not a valid floating point value"},
      // Both ranges come before either text's digits.
      {"4.33925e2", "99", EntryFault::OutOfRange, false, "'99' is outside 100 to 1000 MHz"},
      {"433.925", "4.33925e2", EntryFault::NotEncodable, false,
       "'0x4.' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      frequencies::CheckedFrequencyPair(c.tx, c.rx);
      ADD_FAILURE() << c.tx << " / " << c.rx << " passed";
    } catch (const frequencies::EntryError& e) {
      EXPECT_EQ(e.fault(), c.fault) << c.tx << " / " << c.rx;
      EXPECT_EQ(e.transmit(), c.transmit) << c.tx << " / " << c.rx;
      EXPECT_EQ(std::string(e.what()), c.error) << c.tx << " / " << c.rx;
    }
  }
  const auto both = frequencies::CheckedFrequencyPair("433.925", " 150.0125");
  EXPECT_EQ(both.tx, (std::array<uint8_t, 4>{0x43, 0x39, 0x25, 0x00}));
  EXPECT_EQ(both.rx, (std::array<uint8_t, 4>{0x15, 0x00, 0x12, 0x50}));
}

TEST(ChannelTablePhrases, EveryPhraseHasItsWordsInEachLanguage) {
  ExpectEveryPhraseInEachLanguage<frequencies::Phrase>();
}

}  // namespace
