// Labels and records from the command line, in-process through the in-memory line: a label asked
// for each unit (a scan of the wrong code refused), a label the records hold as passed is no new
// unit unless taken again, and the records listed, filtered and summed up.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <fstream>

#include "cli_run.hpp"
#include "frequencies/channel_table.hpp"
#include "json_of.hpp"
#include "memory_line.hpp"
#include "test_directory.hpp"

namespace {

class Labels : public ::testing::Test {
 protected:
  std::string Table() {
    frequencies::ChannelTable t;
    for (int n = 1; n <= 32; ++n) {
      t.SetText(n, true, "434.12500");
      t.SetText(n, false, "435.87500");
    }
    t.Save(dir_.Path("t.ini"));
    return dir_.Path("t.ini");
  }
  std::vector<std::string> Provision(std::initializer_list<std::string> more) {
    std::vector<std::string> args = {"-p", "COM9",    "provision", Table(),   "--records",
                                     Db(), "--bench", "bench-1",   "--label", "ask"};
    args.insert(args.end(), more);
    return args;
  }
  std::string Db() const { return "sqlite:" + dir_.Path("records.db"); }
  TestDirectory dir_{"radioset-labels"};
};

TEST_F(Labels, EachUnitsLabelIsAskedCheckedAndRecorded) {
  auto radio = std::make_shared<MemoryLineBackend>();
  const CliRun first = RunCli(Provision({"--label-pattern", "RS-[0-9]{6}", "--set", "channel=5"}),
                              radio, "RS-12\nRS-000001\n");
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, "unit 1: ok\n");
  EXPECT_NE(first.err.find("label 'RS-12' does not match RS-[0-9]{6}: scan again"),
            std::string::npos)
      << first.err;
  // The same label again: already provisioned, said with its bench and date, nothing written.
  const size_t frames = radio->FramesSeen().size();
  const CliRun again = RunCli(Provision({"--set", "channel=6"}), radio, "RS-000001\n");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out.rfind("radio already provisioned (bench-1, 2", 0), 0u) << again.out;
  EXPECT_EQ(radio->Radio().channel, 5);
  EXPECT_EQ(radio->FramesSeen().size(), frames + 2);  // its detect and the confirmation
  const CliRun taken = RunCli(Provision({"--set", "channel=6", "--again"}), radio, "RS-000001\n");
  EXPECT_EQ(taken.out, "unit 1: ok\n") << taken.err;
  EXPECT_EQ(radio->Radio().channel, 6);
  // The input ends before a label came: nothing is written.
  const CliRun none = RunCli(Provision({}), radio, "");
  EXPECT_EQ(none.code, 5);
  EXPECT_NE(none.out.find("the labels' input has ended"), std::string::npos) << none.out;

  // The label's history, and a summary of the day.
  const CliRun history =
      RunCli({"records", "--records", Db(), "--label", "RS-000001", "--json"}, radio);
  const QJsonArray records = JsonOf(history.out)["records"].toArray();
  ASSERT_EQ(records.size(), 3);
  EXPECT_EQ(records[0].toObject()["result"].toString(), "ok");
  EXPECT_EQ(records[1].toObject()["result"].toString(), "already provisioned");
  EXPECT_EQ(records[2].toObject()["settings"].toString(), R"({"channel":6})");
  const CliRun summary = RunCli({"records", "summary", "--records", Db(), "--json"}, radio);
  const QJsonObject sums = JsonOf(summary.out);
  EXPECT_EQ(sums["units"].toInt(), 3);  // two passed, the one without a label failed
  EXPECT_EQ(sums["passed"].toInt(), 2);
  EXPECT_EQ(sums["failures"].toArray()[0].toObject()["kind"].toString(), "refused");
  const CliRun failed =
      RunCli({"records", "--records", Db(), "--result", "failed", "--csv"}, radio);
  EXPECT_EQ(failed.out.substr(0, 8), "unit_id,");
  EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 2) << failed.out;
}

// What a scanner may send, kept as sent and never run: by the database or by a spreadsheet.
TEST_F(Labels, ALabelIsAParameterAndACsvCellNeverAFormula) {
  auto radio = std::make_shared<MemoryLineBackend>();
  const std::string hostile = "=HYPERLINK(\"x\";\"y\"); DROP TABLE units; --";
  ASSERT_EQ(RunCli(Provision({}), radio, hostile + "\n").code, 0);
  const CliRun csv = RunCli({"records", "--records", Db(), "--csv"}, radio);
  EXPECT_NE(csv.out.find(",\"'=HYPERLINK(\"\"x\"\";\"\"y\"\"); DROP TABLE units; --\","),
            std::string::npos)
      << csv.out;
  const CliRun json = RunCli({"records", "--records", Db(), "--json"}, radio);
  EXPECT_EQ(JsonOf(json.out)["records"].toArray()[0].toObject()["label"].toString().toStdString(),
            hostile);
}

TEST_F(Labels, RecordsOptionsAreRefusedWhereTheyMeanNothing) {
  auto radio = std::make_shared<MemoryLineBackend>();
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"-p", "COM9", "provision", Table(), "--again"}, 2, "are for a run with --records"},
      {{"-p", "COM9", "provision", Table(), "--label", "scan"}, 2, "--label takes ask"},
      {{"-p", "COM9", "provision", Table(), "--label-pattern", "RS-("},
       2,
       "'RS-(' is no regular expression"},
      {{"records", "--since", "yesterday"}, 2, "a UTC date or time"},
      {{"records", "--records", "mysql://db/x"}, 5, "names no records engine"},
      {{"records", "--records", "postgresql://u:pw@127.0.0.1:1/x"},
       5,
       "a password written in the URL is refused"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, radio);
    EXPECT_EQ(run.code, c.code) << c.says << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_TRUE(radio->FramesSeen().empty());
}

}  // namespace
