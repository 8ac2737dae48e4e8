/*
 * Runs IniFile against real files in a temporary folder and compares bytes, not just parsed
 * values. A typical test puts a file on disk or leaves the path empty, builds an IniFile on it,
 * queues changes with WriteString and then looks at the disk after UpdateFile. Names and values go
 * in as UTF-8 and are expected on disk as GBK, so expected texts with Chinese names pass through
 * Utf8ToGbk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "frequencies/gbk.hpp"
#include "frequencies/ini_file.hpp"

using frequencies::IniFile;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("radioset-ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A file made read-only (which Windows will not remove) becomes writable again first.
    std::error_code ec;
    // The folder comes before its entries, since a folder without owner rights could not be
    // listed. Errors go into ec, so a failure here does not stop the removal below.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before an
    // IniFile opens the path. Binary mode keeps a bare \n from becoming \r\n on Windows.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(IniFileTest, ANewFileIsGbkWithCrlfInWriteOrder) {
  IniFile ini(Path("new.ini"));
  ini.WriteString("公司", "名称", "Kavrelo");
  ini.WriteString("TX", "TX1", "433.92500");
  ini.WriteString("RX", "RX1", "433.92500");
  // Written after RX1, yet expected under [TX]: a key joins its existing section, and only new
  // sections follow the order of writing.
  ini.WriteString("TX", "TX2", "434.00000");
  ini.UpdateFile();
  const std::string expected =
      frequencies::Utf8ToGbk("[公司]\r\n名称=Kavrelo\r\n") +
      "[TX]\r\nTX1=433.92500\r\nTX2=434.00000\r\n[RX]\r\nRX1=433.92500\r\n";
  EXPECT_EQ(Get(Path("new.ini")), expected);
  // Seven bytes: a bracket, two bytes for each of the two characters, a bracket and the CR.
  EXPECT_EQ(Get(Path("new.ini")).substr(0, 7), "[\xB9\xAB\xCB\xBE]\r");  // 公司 in GBK
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndTheFirstKeyWins) {
  // The blanks around the value go first, then one pair of quotes; the blanks inside the quotes
  // stay.
  Put(Path("a.ini"), "[tx]\ntx1=433.92500\nTX1=999\n[Other]\nk = ' quoted ' \n");
  const IniFile ini(Path("a.ini"));
  EXPECT_EQ(ini.ReadString("Tx", "Tx1", "000000"), "433.92500");
  EXPECT_EQ(ini.ReadString("TX", "TX2", "000000"), "000000");
  EXPECT_EQ(ini.ReadString("other", "K", ""), " quoted ");
  EXPECT_EQ(ini.ReadString("missing", "K", "d"), "d");
  EXPECT_EQ(IniFile(Path("none.ini")).ReadString("Tx", "Tx1", "000000"), "000000");
}

TEST_F(IniFileTest, AWriteKeepsEveryOtherLineAndItsLineEnds) {
  // The last line has no line end, so adding RX2 must first finish RX1=1. New lines take the
  // file's \n rather than the CRLF of a new file, and TX4 goes above the blank line that closes
  // its section.
  const std::string before =
      "; made by hand\n[Foreign]\nx=1\n\n[TX]\nTX3=111.00000\nextra=keep\n\n[RX]\nRX1=1";
  Put(Path("b.ini"), before);
  IniFile ini(Path("b.ini"));
  ini.WriteString("TX", "TX3", "433.00000");
  ini.WriteString("TX", "TX4", "434.00000");
  ini.WriteString("RX", "RX2", "2");
  ini.WriteString("公司", "名称", "Kavrelo");
  ini.UpdateFile();
  EXPECT_EQ(Get(Path("b.ini")),
            "; made by hand\n[Foreign]\nx=1\n\n[TX]\nTX3=433.00000\nextra=keep\nTX4=434.00000\n\n"
            "[RX]\nRX1=1\nRX2=2\n" +
                frequencies::Utf8ToGbk("[公司]\n名称=Kavrelo\n"));
}

TEST_F(IniFileTest, AValueIsCutAt2047Characters) {
  Put(Path("long.ini"), "[s]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(IniFile(Path("long.ini")).ReadString("s", "k", "").size(), 2047u);
}

TEST_F(IniFileTest, AFailedSaveLeavesTheOldFileByteForByte) {
  const std::string path = Path("ro.ini");
  Put(path, "[TX]\nTX1=1\n");
  ::chmod(path.c_str(), 0444);
  IniFile ini(path);
  ini.WriteString("TX", "TX1", "2");
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "a read-only file was written";
  } catch (const frequencies::IniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    // Why, in each language the window may speak.
    EXPECT_EQ(e.reason(), "the file is read-only");
    EXPECT_EQ(e.said().In(protocol::Language::Simplified), "该文件为只读");
  }
  EXPECT_EQ(Get(path), "[TX]\nTX1=1\n");

  // Neither the constructor nor WriteString may throw for a folder that does not exist; the error
  // belongs to UpdateFile.
  const std::string missing = Path("no/such/folder/x.ini");
  IniFile nowhere(missing);
  nowhere.WriteString("a", "b", "c");
  EXPECT_THROW(nowhere.UpdateFile(), frequencies::IniWriteError);
}

TEST_F(IniFileTest, ASaveFollowsASymbolicLinkAndKeepsThePermissions) {
  const std::string target = Path("target.ini");
  Put(target, "[TX]\n");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, Path("link.ini"));
  IniFile ini(Path("link.ini"));
  ini.WriteString("TX", "TX1", "1");
  ini.UpdateFile();
  EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
  // The bytes are read through the target's own path, so a save that put a new file in place of
  // the link would fail here.
  EXPECT_EQ(Get(target), "[TX]\nTX1=1\n");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, RandomBytesLoadWithoutHarm) {
  // The fixed seed gives the same junk in each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 50; ++round) {
    std::string junk(2000, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    // Odd rounds put the junk behind a valid key, so it reaches the value's reading; even rounds
    // feed it to the parser from the first byte.
    if (round % 2) junk = "[Tx]\nTx1=" + junk;
    Put(Path("junk.ini"), junk);
    IniFile ini(Path("junk.ini"));
    (void)ini.ReadString("Tx", "Tx1", "000000");
    ini.WriteString("TX", "TX1", "1");
    // No UpdateFile has run, so this reads the change still held in memory.
    EXPECT_EQ(ini.ReadString("TX", "TX1", ""), "1");
  }
}

}  // namespace
