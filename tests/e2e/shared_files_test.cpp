// The window and radioset-cli keep the same table files: one loads what the other saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "process.hpp"
#include "radio_fixture.hpp"
#include "test_directory.hpp"
#include "window_fixture.hpp"

namespace fs = std::filesystem;

namespace {

class SharedFiles : public ::testing::Test {
 protected:
  // Members are built in declaration order, so radio_ already has a path when w_ takes its
  // environment from it. Destruction runs backwards: the window goes before the radio it talks to.
  SharedFiles() : w_(PortEnvironment(radio_.path())) { w_.Show(); }
  TestDirectory dir_{"radioset-shared"};
  PtyRadio radio_;
  WindowHarness w_;
};

TEST_F(SharedFiles, ATableSavedByTheCommandLineLoadsInTheWindow) {
  const std::string file = dir_.Path("from-cli.ini");
  const ProgramResult read =
      RunProgram({RADIOSET_CLI_PROGRAM, "-p", radio_.path(), "-q", "read-table", "--out", file});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  w_.nextFile = QString::fromStdString(file);
  w_->N6->trigger();
  // The expected texts fit a 25 kHz step from 433 MHz: channel 17 is 433 + 16 * 0.025 = 433.40000,
  // and channel 32 is 433 + 31 * 0.025 = 433.77500.
  EXPECT_EQ(w_->FrequencyEdit(true, 1)->text(), "433.00000");
  EXPECT_EQ(w_->FrequencyEdit(false, 17)->text(), "433.40000");
  EXPECT_EQ(w_->FrequencyEdit(false, 32)->text(), "433.77500");
  EXPECT_TRUE(w_.messages.empty());
}

TEST_F(SharedFiles, ATableSavedByTheWindowWritesFromTheCommandLine) {
  // Transmit gets 401 to 432 and receive 501 to 532, so no two entries are equal and a swapped
  // side or shifted channel changes the bytes.
  for (int n = 1; n <= 32; ++n) {
    w_->FrequencyEdit(true, n)->setText(QStringLiteral("%1.12500").arg(400 + n));
    w_->FrequencyEdit(false, n)->setText(QStringLiteral("%1.87500").arg(500 + n));
  }
  const std::string file = dir_.Path("from-window.ini");
  w_.nextFile = QString::fromStdString(file);
  w_->N5->trigger();
  const ProgramResult write =
      RunProgram({RADIOSET_CLI_PROGRAM, "-p", radio_.path(), "-q", "write-table", file});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(write.out, "written: 32\nverified: 32\n");
  const sim::RadioState state = radio_.server().State();
  // Entry 0 is channel 1, with four transmit bytes before four receive bytes: 401.12500 becomes 40
  // 11 25 00.
  EXPECT_EQ(HexOf({state.table[0].begin(), state.table[0].end()}), "40 11 25 00 50 18 75 00");
  EXPECT_EQ(HexOf({state.table[31].begin(), state.table[31].end()}), "43 21 25 00 53 28 75 00");
}

}  // namespace
