// Saving and loading the frequency table through the two menu commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "as_user.hpp"
#include "frequencies/gbk.hpp"
#include "window_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test its own directory, a raw line and a shown window whose port environment is built
// from that line. The tests reach the save and load code only through the menu actions N5 and N6,
// so the dialog, the file code and the edits are exercised together.
class ConfigFile : public ::testing::Test {
 protected:
  ConfigFile() : w_(PortEnvironment(line_.port())) {
    // The process id and the test's name make the path unique, so tests run side by side do not
    // see each other's files.
    dir_ = fs::temp_directory_path() /
           ("radioset-cfg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Drops leftovers of an earlier run that had the same process id; removing a path that does
    // not exist is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    w_.Show();
  }
  ~ConfigFile() override { fs::remove_all(dir_); }
  QString File(const char* name) { return QString::fromStdString((dir_ / name).string()); }
  // The answer for the file dialog goes into nextFile before the trigger, because the command asks
  // for it while it runs.
  void Save(const QString& file) {
    w_.nextFile = file;
    w_->N5->trigger();
  }
  void Load(const QString& file) {
    w_.nextFile = file;
    w_->N6->trigger();
  }
  // Gives every channel and side a value of its own: channel 7 becomes 407.12345 for TX and
  // 107.00000 for RX. A load that mixes up two channels, or TX with RX, therefore shows.
  void FillAll() {
    for (int n = 1; n <= 32; ++n) {
      w_->FrequencyEdit(true, n)->setText(
          QStringLiteral("4%1.12345").arg(n, 2, 10, QLatin1Char('0')));
      w_->FrequencyEdit(false, n)->setText(
          QStringLiteral("1%1.00000").arg(n, 2, 10, QLatin1Char('0')));
    }
  }
  // Reads the raw bytes, so line ends can be compared exactly. A file that cannot be opened comes
  // back as an empty string, not as an error.
  static std::string Get(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Must stay declared before w_: members are built in this order, and the initialiser of w_ asks
  // line_ for its port.
  RawLine line_;
  WindowHarness w_;
  fs::path dir_;
};

TEST_F(ConfigFile, ASavedTableLoadsBackWhole) {
  FillAll();
  Save(File("table.ini"));
  // Matches TxEdit1 and RxEdit17 alike but not names such as Edit5. Without the clearing, the
  // checks below would pass even if the load did nothing.
  for (QLineEdit* e : w_->findChildren<QLineEdit*>()) {
    if (e->objectName().contains("xEdit")) e->clear();
  }
  Load(File("table.ini"));
  for (int n = 1; n <= 32; ++n) {
    EXPECT_EQ(w_->FrequencyEdit(true, n)->text(),
              QStringLiteral("4%1.12345").arg(n, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(w_->FrequencyEdit(false, n)->text(),
              QStringLiteral("1%1.00000").arg(n, 2, 10, QLatin1Char('0')));
  }
  // The filters are recorded in the order the dialogs were asked for, so the save's comes first.
  EXPECT_EQ(w_.dialogFilters, (std::vector<QString>{w_->SaveDialog1Filter, w_->OpenDialog1Filter}));
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(ConfigFile, TheBytesOfANewFile) {
  FillAll();
  Save(File("new"));  // no extension is added
  ASSERT_TRUE(fs::exists(dir_ / "new"));
  // Only the heading section holds non-ASCII text and needs converting; the rest has the same
  // bytes in GBK. Keys carry the plain number and values the padded one, as in TX1=401.12345.
  std::string expected = frequencies::Utf8ToGbk("[公司]\r\n名称=Kavrelo\r\n") + "[TX]\r\n";
  for (int n = 1; n <= 32; ++n)
    expected +=
        "TX" + std::to_string(n) + "=4" + (n < 10 ? "0" : "") + std::to_string(n) + ".12345\r\n";
  expected += "[RX]\r\n";
  for (int n = 1; n <= 32; ++n)
    expected +=
        "RX" + std::to_string(n) + "=1" + (n < 10 ? "0" : "") + std::to_string(n) + ".00000\r\n";
  EXPECT_EQ(Get(File("new")), expected);
}

TEST_F(ConfigFile, AnEmptyEditWritesNothingAndAnOldValueStays) {
  FillAll();
  w_->FrequencyEdit(true, 3)->clear();
  Save(File("a.ini"));
  EXPECT_EQ(Get(File("a.ini")).find("TX3="), std::string::npos);
  Load(File("a.ini"));
  EXPECT_EQ(w_->FrequencyEdit(true, 3)->text(), "000000");
  EXPECT_EQ(w_.messages.back(),
            File("a.ini") + QStringLiteral(" 中缺少这些信道，已填入 000000：TX 3"));

  std::ofstream(File("b.ini").toStdString())
      << "; mine\n[Extra]\nkeep=1\n[TX]\nTX3=433.00000\nother=2\n";
  // The load above left 000000 in this edit. If it were not emptied again, the save would write
  // that over the file's 433.00000.
  w_->FrequencyEdit(true, 3)->clear();
  Save(File("b.ini"));
  const std::string saved = Get(File("b.ini"));
  // With position 0, rfind can match only at the very start, so this is a prefix test. The old
  // lines keep their order and their LF ends, and the new keys go after the last line of the
  // section.
  EXPECT_EQ(saved.rfind("; mine\n[Extra]\nkeep=1\n[TX]\nTX3=433.00000\nother=2\nTX1=", 0), 0u)
      << saved;
  Load(File("b.ini"));
  EXPECT_EQ(w_->FrequencyEdit(true, 3)->text(), "433.00000");
}

// Names match without case; a channel the file lacks reads as 000000 and is named; a file with no
// channel at all (missing, another kind of file) leaves the operator's table as it is.
TEST_F(ConfigFile, LoadingMatchesNamesWithoutCaseAndNamesWhatIsMissing) {
  std::ofstream(File("c.ini").toStdString()) << "[tx]\ntx1=433.92500\n";
  Load(File("c.ini"));
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "433.92500");
  EXPECT_EQ(w_->FrequencyEdit(false, 1)->text(), "000000");
  EXPECT_EQ(w_.messages, std::vector<QString>{File("c.ini") +
                                              QStringLiteral(" 中缺少这些信道，已填入 000000：TX "
                                                             "2-32; RX 1-32")});
  std::string thirtyOne = "[TX]\n";
  // TX lacks only 32 and RX lacks 5 and 6, so the message must show a lone channel as "32" and a
  // run as "5-6".
  for (int n = 1; n <= 31; ++n) thirtyOne += "TX" + std::to_string(n) + "=433.1\n";
  thirtyOne += "[RX]\n";
  for (int n = 1; n <= 32; ++n)
    if (n != 5 && n != 6) thirtyOne += "RX" + std::to_string(n) + "=433.2\n";
  std::ofstream(File("d.ini").toStdString()) << thirtyOne;
  w_.messages.clear();
  Load(File("d.ini"));
  EXPECT_EQ(w_.messages, std::vector<QString>{File("d.ini") +
                                              QStringLiteral(" 中缺少这些信道，已填入 000000：TX "
                                                             "32; RX 5-6")});
  EXPECT_EQ(w_->FrequencyEdit(true, 32)->text(), "000000");
  EXPECT_EQ(w_->FrequencyEdit(false, 7)->text(), "433.2");

  // Puts known values back, so that a refused load which touched the table would be noticed.
  FillAll();
  std::string junk(4000, '\0');
  uint32_t s = 9;
  // A fixed seed gives the same bytes on every run, and unsigned overflow simply wraps. The top
  // byte is taken because the low bits of such a generator repeat after short periods.
  for (char& c : junk) c = static_cast<char>((s = s * 1664525 + 1013904223) >> 24);
  std::ofstream(File("junk.bin").toStdString(), std::ios::binary) << junk;
  // TX1 stands in a foreign section and [Tx] holds no channel, so neither makes this a frequency
  // table.
  std::ofstream(File("other.ini").toStdString()) << "[Settings]\nTX1=433.1\n[Tx]\nname=x\n";
  const struct {
    QString file;
    const char* says;
  } refused[] = {
      {File("missing.ini"), "不能读取 %1，频率未改变。"},
      {File("junk.bin"), "%1 中没有频率表（[TX]、[RX] 段中没有信道），频率未改变。"},
      {File("other.ini"), "%1 中没有频率表（[TX]、[RX] 段中没有信道），频率未改变。"},
  };
  for (const auto& r : refused) {
    w_.messages.clear();
    Load(r.file);
    EXPECT_EQ(w_.messages, std::vector<QString>{QString::fromUtf8(r.says).arg(r.file)});
    EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "401.12345") << r.file.toStdString();
    EXPECT_EQ(w_->FrequencyEdit(false, 32)->text(), "132.00000") << r.file.toStdString();
  }
}

TEST_F(ConfigFile, AFileThatCannotBeWrittenIsReportedAndKept) {
  FillAll();
  std::ofstream(File("ro.ini").toStdString()) << "[TX]\nTX1=1\n";
  ::chmod(File("ro.ini").toStdString().c_str(), 0444);
  Save(File("ro.ini"));
  EXPECT_EQ(w_.errors, std::vector<QString>{"Unable to write to " + File("ro.ini") + "."});
  EXPECT_EQ(Get(File("ro.ini")), "[TX]\nTX1=1\n");
  // The folder does not exist, and the save reports that instead of creating it. The first error
  // is still in the list, hence back().
  Save(File("nowhere/x.ini"));
  EXPECT_EQ(w_.errors.back(), "Unable to write to " + File("nowhere/x.ini") + ".");
}

TEST_F(ConfigFile, ACancelledDialogDoesNothing) {
  FillAll();
  // No file name stands for a dialog the user cancelled.
  w_.nextFile.reset();
  w_->N6->trigger();
  w_->N5->trigger();
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "401.12345");
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(ConfigFile, RandomBytesLoadWithoutHarm) {
  std::string junk(4000, '\0');
  uint32_t s = 5;
  for (char& c : junk) c = static_cast<char>((s = s * 1664525 + 1013904223) >> 24);
  // The valid section and key make this count as a table, unlike the pure junk refused above. The
  // load goes through, fills the channels that are missing and reports them in a single box.
  std::ofstream(File("junk.ini").toStdString(), std::ios::binary) << "[Tx]\nTx1=" << junk;
  Load(File("junk.ini"));
  EXPECT_TRUE(w_.errors.empty());
  EXPECT_EQ(w_->FrequencyEdit(true, 2)->text(), "000000");
  EXPECT_EQ(w_.messages.size(), 1u);
}

// Files that are odd, hostile or out of reach. Each case makes its file, then loads or saves
// it; afterwards the box (or none), the 64 edits and the file's bytes are as the table says.
struct OddFile {
  const char* what;
  bool load;        // load it, else save the filled table to it
  bool needsAUser;  // root would pass the permission check that this case is about
  // Called with a path that does not exist yet, in a fresh directory made for the case.
  std::function<void(const fs::path& file)> make;
  // Null means that no box of either kind may appear.
  const char* box;  // message box (load) or error box (save); %1: the path
  // kKept: the edits and the file both stay as they were. kFromFile: the edits show the file's
  // values. kSavedInPlace: the edits stay and the file takes them over.
  enum { kKept, kFromFile, kSavedInPlace } edits;
};

// The temporary stream closes at the end of its statement, so the bytes are written before the
// mode can forbid it. Unlike a mode given at creation, chmod is not cut down by the umask.
void PutFile(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

const std::string kForeign = "[Other]\r\nkeep=me\r\n[TX]\r\nTX1=433.00000\r\n";

// Opening a FIFO that has no writer blocks, and /dev/zero never ends, so a load that simply read
// them would hang the test. The large file is 15 bytes of table plus 4194304 semicolons, just over
// the limit.
const OddFile kOddFiles[] = {
    {"a FIFO to load", true, false, [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
     "不能读取 %1：它不是普通文件。", OddFile::kKept},
    {"a device to load", true, false, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "不能读取 %1：它不是普通文件。", OddFile::kKept},
    {"a directory to load", true, false, [](const fs::path& p) { fs::create_directory(p); },
     "不能读取 %1，频率未改变。", OddFile::kKept},
    {"a file over 4 MiB", true, false,
     [](const fs::path& p) { PutFile(p, "[TX]\nTX1=433.1\n" + std::string(4u << 20, ';')); },
     "不能读取 %1：文件大于 4 MiB 的上限。", OddFile::kKept},
    {"lines ended by a lone CR", true, false,
     [](const fs::path& p) { PutFile(p, "[Tx]\rTx1=433.92500\r\r\n[RX]\rRX2=434.10000\r"); },
     "%1 中缺少这些信道，已填入 000000：TX 2-32; RX 1, 3-32", OddFile::kFromFile},
    {"a file the user may not read", true, true,
     [](const fs::path& p) { PutFile(p, kForeign, 0222); }, "不能读取 %1，频率未改变。",
     OddFile::kKept},
    {"a directory to save", false, false, [](const fs::path& p) { fs::create_directory(p); },
     "Unable to write to %1.", OddFile::kKept},
    {"a FIFO to save", false, false, [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
     "Unable to write to %1.", OddFile::kKept},
    {"a link loop to save", false, false,
     [](const fs::path& p) {
       // table.ini points to table.ini.b and that one back to table.ini. The targets are relative,
       // so they resolve inside the case's own directory.
       fs::create_symlink(p.filename().string() + ".b", p);
       fs::create_symlink(p.filename(), p.string() + ".b");
     },
     "Unable to write to %1.", OddFile::kKept},
    {"a file the user may write but not read", false, true,
     [](const fs::path& p) { PutFile(p, kForeign, 0222); }, "Unable to write to %1.",
     OddFile::kKept},
    {"a writable file in a folder the user may not write", false, true,
     [](const fs::path& p) {
       // The folder's mode forbids creating or renaming anything in it, so the save can succeed
       // only by writing into the existing file.
       PutFile(p, kForeign, 0666);
       ::chmod(p.parent_path().c_str(), 0555);
     },
     nullptr, OddFile::kSavedInPlace},
};

// Describes a path so that two states can be compared: a link by its target, another special file
// by its type, a regular file by its bytes. Links are not followed and a FIFO is not opened, which
// could block.
std::string Snapshot(const fs::path& p) {
  const fs::file_status st = fs::symlink_status(p);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
  if (!fs::is_regular_file(st)) return "type " + std::to_string(static_cast<int>(st.type()));
  struct stat info {};
  ::stat(p.c_str(), &info);
  // The mode is kept and put back after reading, so the load or save that follows meets the
  // permissions the case set up.
  const mode_t mode = info.st_mode;
  ::chmod(p.c_str(), 0644);  // the owner may read it back for the comparison
  std::ifstream in(p, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ::chmod(p.c_str(), mode);
  return bytes;
}

// Runs the table in one window, with a numbered directory for each case. Cases that depend on
// permissions are skipped unless asAUser is set.
void RunOddFiles(bool asAUser) {
  RawLine line;
  WindowHarness w(PortEnvironment(line.port()));
  w.Show();
  const fs::path root =
      fs::path(::testing::TempDir()) / ("radioset-odd-" + std::to_string(::getpid()));
  int n = 0;
  for (const OddFile& c : kOddFiles) {
    if (c.needsAUser && !asAUser) continue;
    const fs::path dir = root / std::to_string(n++);
    fs::create_directories(dir);
    const fs::path file = dir / "table.ini";
    c.make(file);
    const std::string before = Snapshot(file);
    // Refilled for each case, since a load that succeeds replaces the values.
    for (int k = 1; k <= 32; ++k) {
      w->FrequencyEdit(true, k)->setText(
          QStringLiteral("4%1.12345").arg(k, 2, 10, QLatin1Char('0')));
      w->FrequencyEdit(false, k)->setText(
          QStringLiteral("1%1.00000").arg(k, 2, 10, QLatin1Char('0')));
    }
    w.messages.clear();
    w.errors.clear();
    w.nextFile = QString::fromStdString(file.string());
    (c.load ? w->N6 : w->N5)->trigger();

    // A load answers in the message box and a save in the error box; the other list must stay
    // empty.
    const std::vector<QString>& boxes = c.load ? w.messages : w.errors;
    const std::vector<QString>& others = c.load ? w.errors : w.messages;
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<QString>{QString::fromUtf8(c.box).arg(*w.nextFile)}) << c.what;
    } else {
      // The text after << is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(boxes.empty()) << c.what << ": " << boxes.front().toStdString();
    }
    EXPECT_TRUE(others.empty()) << c.what;
    const QString tx1 = w->FrequencyEdit(true, 1)->text();
    const QString rx2 = w->FrequencyEdit(false, 2)->text();
    switch (c.edits) {
      case OddFile::kKept:
      case OddFile::kSavedInPlace:
        EXPECT_EQ(tx1, "401.12345") << c.what;
        EXPECT_EQ(rx2, "102.00000") << c.what;
        break;
      case OddFile::kFromFile:
        EXPECT_EQ(tx1, "433.92500") << c.what;  // no CR inside the value
        EXPECT_EQ(rx2, "434.10000") << c.what;
        break;
    }
    ::chmod(dir.c_str(), 0755);
    if (c.edits == OddFile::kSavedInPlace) {
      const std::string after = Snapshot(file);
      // Only the value of TX1 changes, from 433.00000 to 401.12345; the foreign section before it
      // stays as it was.
      EXPECT_EQ(after.rfind("[Other]\r\nkeep=me\r\n[TX]\r\nTX1=401.12345\r\n", 0), 0u) << after;
    } else if (c.load || c.box) {
      EXPECT_EQ(Snapshot(file), before) << c.what;  // byte for byte, or the same kind of file
    }
  }
  ::chmod(root.c_str(), 0755);
  // Entries can be removed only from a writable directory, which is why the 0555 folder got its
  // mode back at the end of its case.
  fs::remove_all(root);
}

TEST(ConfigFileOdd, RefusedFilesNeitherHangNorChangeAnything) {
  RunOddFiles(false);
}

TEST(ConfigFileOdd, FilesOutOfAUsersReach) {
  // A true result ends the test here; otherwise this process runs the whole table itself,
  // permission cases included.
  if (RerunAsOrdinaryUser()) return;
  RunOddFiles(true);
}

// A save keeps each line's own end, CR alone included.
TEST_F(ConfigFile, ASaveKeepsEveryLinesOwnEnd) {
  std::ofstream(File("cr.ini").toStdString(), std::ios::binary)
      << "[Other]\rkeep=me\n[TX]\r\nTX1=433.00000\r";
  w_->FrequencyEdit(true, 1)->setText("401.12345");
  Save(File("cr.ini"));
  const std::string after = Get(File("cr.ini"));
  // The 36 bytes are 8 + 8 + 6 + 14, the four original lines. The new value is as long as the old
  // one, and the lines still end in CR, LF, CR LF and CR.
  EXPECT_EQ(after.substr(0, 36), "[Other]\rkeep=me\n[TX]\r\nTX1=401.12345\r");
  EXPECT_TRUE(w_.errors.empty());
}

}  // namespace
