// Saving and loading the frequency table through the two menu commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frequencies/gbk.hpp"
#include "window_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  ConfigFile() : w_(PtyEnvironment(pty_.path())) {
    dir_ = fs::temp_directory_path() /
           ("radioset-cfg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    w_.Show();
  }
  ~ConfigFile() override { fs::remove_all(dir_); }
  QString File(const char* name) { return QString::fromStdString((dir_ / name).string()); }
  void Save(const QString& file) {
    w_.nextFile = file;
    w_->N5->trigger();
  }
  void Load(const QString& file) {
    w_.nextFile = file;
    w_->N6->trigger();
  }
  void FillAll() {
    for (int n = 1; n <= 32; ++n) {
      w_->FrequencyEdit(true, n)->setText(
          QStringLiteral("4%1.12345").arg(n, 2, 10, QLatin1Char('0')));
      w_->FrequencyEdit(false, n)->setText(
          QStringLiteral("1%1.00000").arg(n, 2, 10, QLatin1Char('0')));
    }
  }
  static std::string Get(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  RawPty pty_;
  WindowHarness w_;
  fs::path dir_;
};

TEST_F(ConfigFile, ASavedTableLoadsBackWhole) {
  FillAll();
  Save(File("table.ini"));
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
  EXPECT_EQ(w_.dialogFilters, (std::vector<QString>{w_->SaveDialog1Filter, w_->OpenDialog1Filter}));
  EXPECT_TRUE(w_.errors.empty());
}

TEST_F(ConfigFile, TheBytesOfANewFile) {
  FillAll();
  Save(File("new"));  // no extension is added
  ASSERT_TRUE(fs::exists(dir_ / "new"));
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

  std::ofstream(File("b.ini").toStdString())
      << "; mine\n[Extra]\nkeep=1\n[TX]\nTX3=433.00000\nother=2\n";
  w_->FrequencyEdit(true, 3)->clear();
  Save(File("b.ini"));
  const std::string saved = Get(File("b.ini"));
  EXPECT_EQ(saved.rfind("; mine\n[Extra]\nkeep=1\n[TX]\nTX3=433.00000\nother=2\nTX1=", 0), 0u)
      << saved;
  Load(File("b.ini"));
  EXPECT_EQ(w_->FrequencyEdit(true, 3)->text(), "433.00000");
}

TEST_F(ConfigFile, LoadingMatchesNamesWithoutCaseAndDefaultsTheRest) {
  std::ofstream(File("c.ini").toStdString()) << "[tx]\ntx1=433.92500\n";
  Load(File("c.ini"));
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "433.92500");
  EXPECT_EQ(w_->FrequencyEdit(false, 1)->text(), "000000");
  Load(File("missing.ini"));
  for (int n = 1; n <= 32; ++n) EXPECT_EQ(w_->FrequencyEdit(true, n)->text(), "000000");
}

TEST_F(ConfigFile, AFileThatCannotBeWrittenIsReportedAndKept) {
  FillAll();
  std::ofstream(File("ro.ini").toStdString()) << "[TX]\nTX1=1\n";
  ::chmod(File("ro.ini").toStdString().c_str(), 0444);
  Save(File("ro.ini"));
  EXPECT_EQ(w_.errors, std::vector<QString>{"Unable to write to " + File("ro.ini") + "."});
  EXPECT_EQ(Get(File("ro.ini")), "[TX]\nTX1=1\n");
  Save(File("nowhere/x.ini"));
  EXPECT_EQ(w_.errors.back(), "Unable to write to " + File("nowhere/x.ini") + ".");
}

TEST_F(ConfigFile, ACancelledDialogDoesNothing) {
  FillAll();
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
  std::ofstream(File("junk.ini").toStdString(), std::ios::binary) << "[Tx]\nTx1=" << junk;
  Load(File("junk.ini"));
  EXPECT_TRUE(w_.errors.empty());
  EXPECT_EQ(w_->FrequencyEdit(true, 2)->text(), "000000");
}

}  // namespace
