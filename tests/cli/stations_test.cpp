// Several provisioning stations at once, in-process: a station per -p, each with its own
// simulated radio on an in-memory line; the report, the exit status, a failure that ends only its
// own station's unit, Ctrl-C, and what is refused before any station starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "bytes.hpp"
#include "cli.hpp"
#include "frequencies/channel_table.hpp"
#include "json_of.hpp"
#include "memory_line.hpp"
#include "protocol/frame.hpp"
#include "stations.hpp"
#include "test_directory.hpp"

namespace {

// A bench of simulated radios: port COMn opens /dev/bench/n, each its own radio.
class Bench : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryLineBackend> AddRadio(sim::ServerOptions options = {},
                                              sim::RadioState radio = sim::RadioState::Default()) {
    const int n = static_cast<int>(radios_.size()) + 1;
    auto backend = std::make_shared<MemoryLineBackend>(radio, options);
    radios_["/dev/bench/" + std::to_string(n)] = backend;
    ports_.push_back({n, "COM" + std::to_string(n), "/dev/bench/" + std::to_string(n)});
    args_.insert(args_.end(), {"-p", "COM" + std::to_string(n)});
    return backend;
  }

  struct Result {
    int code = -1;
    std::string out, err;
  };
  Result Run(std::vector<std::string> more, int cancelFd = serial::kNoCancel,
             bool terminal = false) {
    std::ostringstream out, err;
    std::istringstream in(input_);
    cli::Environment env;
    env.out = &out;
    env.err = &err;
    env.in = &in;
    env.hostName = "bench-host";
    env.errIsTerminal = terminal;
    env.cancel = cancelFd;
    env.listPorts = [ports = ports_, calls = listings_] {
      ++*calls;
      return ports;
    };
    env.backendFor = [radios = radios_](const std::string& path) { return radios.at(path); };
    std::vector<std::string> args = args_;
    args.insert(args.end(), more.begin(), more.end());
    Result r;
    r.code = cli::Run(args, env);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Channel n sends on 440 + n/10 MHz and receives 10 MHz higher.
  std::string Table() {
    frequencies::ChannelTable t;
    for (int n = 1; n <= 32; ++n) {
      t.SetText(n, true, std::to_string(440 + n / 10) + "." + std::to_string(n % 10) + "0000");
      t.SetText(n, false, std::to_string(450 + n / 10) + "." + std::to_string(n % 10) + "0000");
    }
    t.Save(dir_.Path("t.ini"));
    return dir_.Path("t.ini");
  }
  std::vector<QJsonObject> Report() const {
    std::ifstream in(dir_.Path("report.jsonl"));
    std::vector<QJsonObject> units;
    for (std::string line; std::getline(in, line);) units.push_back(JsonOf(line));
    return units;
  }
  std::string ReportPath() const { return dir_.Path("report.jsonl"); }

  std::map<std::string, std::shared_ptr<MemoryLineBackend>> radios_;
  std::string input_;  // what the scanner types
  std::vector<serial::PortEntry> ports_;
  std::vector<std::string> args_;
  TestDirectory dir_{"radioset-stations"};
  // How often the port list was taken: its warnings (malformed entries) are said each time.
  std::shared_ptr<std::atomic<int>> listings_ = std::make_shared<std::atomic<int>>(0);
};

// Sixteen stations that all finish at about the same time: each radio as set, a whole report
// line per unit with the station's keys, and a JSON line per unit on standard output.
TEST_F(Bench, SixteenStationsProvisionAtOnceWithAWholeReportLineEach) {
  const std::string table = Table();
  std::vector<std::shared_ptr<MemoryLineBackend>> radios;
  for (int i = 0; i < 16; ++i) {
    sim::RadioState radio = sim::RadioState::Default();
    radio.line.baud = i % 2 ? 19200 : 9600;  // each station detects its own radio's rate
    radios.push_back(AddRadio({.latencyMs = 1}, radio));
  }
  const Result run =
      Run({"--json", "provision", table, "--set", "channel=5", "--report", ReportPath()});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<QJsonObject> units = Report();
  ASSERT_EQ(units.size(), 16u);
  std::set<QString> stations;
  for (const QJsonObject& unit : units) {
    EXPECT_EQ(unit["result"].toString(), "ok");
    for (const char* key : {"time", "port", "baud", "parity", "steps", "error", "station", "device",
                            "usb", "started", "ended", "ms", "tool_version"})
      EXPECT_TRUE(unit.contains(key)) << key;
    EXPECT_EQ(unit["device"].toString(),
              "/dev/bench/" + unit["station"].toString().mid(3));  // COMn is the nth radio
    EXPECT_TRUE(unit["usb"].isNull());                             // not a USB adapter
    EXPECT_GE(unit["ended"].toString(), unit["started"].toString());
    stations.insert(unit["station"].toString());
  }
  EXPECT_EQ(stations.size(), 16u);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 16);
  EXPECT_EQ(*listings_, 1);           // once for the run, not once a station
  for (const auto& radio : radios) {  // each verified; all alike, none as it was
    EXPECT_EQ(radio->Radio().channel, 5);
    EXPECT_EQ(radio->Radio().table, radios[0]->Radio().table);
    EXPECT_NE(radio->Radio().table, sim::RadioState::Default().table);
  }
  // The summary: a row per station.
  EXPECT_NE(run.err.find("station"), std::string::npos);
  EXPECT_NE(run.err.find("COM16"), std::string::npos) << run.err;
}

// The report reaches a file size limit (a full disk, a quota) after its first line: the file
// holds only whole lines, every unit is still printed and counted, those not written marked so,
// and the run ends with 5 and the report's reason.
TEST_F(Bench, AReportThatCannotBeWrittenLosesNoUnitAndNoLineTears) {
  const std::string table = Table();
  for (int i = 0; i < 4; ++i) AddRadio();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 1200;  // one line and a part of the next
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Result run = Run({"--json", "provision", table, "--report", ReportPath()});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(run.code, 5) << run.err;
  EXPECT_NE(run.err.find("cannot append the report (File too large)"), std::string::npos)
      << run.err;
  std::ifstream in(ReportPath());
  int whole = 0;
  for (std::string line; std::getline(in, line); ++whole)
    EXPECT_EQ(JsonOf(line)["result"].toString(), "ok") << line;
  EXPECT_GE(whole, 1);
  EXPECT_LT(whole, 4);
  std::istringstream out(run.out);
  int printed = 0, unrecorded = 0;
  for (std::string line; std::getline(out, line);) {
    const QJsonObject unit = JsonOf(line);
    if (unit.contains("error") && unit["error"].isObject()) continue;  // the run's failure
    ++printed;
    unrecorded += unit["recorded"] == QJsonValue(false);
  }
  EXPECT_EQ(printed, 4) << run.out;
  EXPECT_EQ(unrecorded, 4 - whole);
}

// One deaf radio and one pulled mid-write among four: their units fail with the step and the
// reason, the other two are provisioned, and the run ends with 6. Standard error is a terminal:
// a live line per station, then the summary.
TEST_F(Bench, AStationsFailureEndsOnlyItsOwnUnit) {
  const std::string table = Table();
  auto good1 = AddRadio();
  AddRadio({.dropRate = 1.0});      // deaf
  AddRadio({.pullPlugAfter = 12});  // detect and its confirmation, then 10 channels written
  auto good2 = AddRadio();
  const Result run =
      Run({"provision", table, "--timeout", "50", "--report", ReportPath()}, -1, true);
  EXPECT_EQ(run.code, 6) << run.err;
  std::map<QString, QJsonObject> byStation;
  for (const QJsonObject& unit : Report()) byStation[unit["station"].toString()] = unit;
  ASSERT_EQ(byStation.size(), 4u);
  EXPECT_EQ(byStation["COM1"]["result"].toString(), "ok");
  EXPECT_EQ(byStation["COM4"]["result"].toString(), "ok");
  EXPECT_EQ(byStation["COM2"]["result"].toString(), "failed");
  EXPECT_EQ(byStation["COM2"]["steps"].toArray().last().toObject()["step"].toString(), "detect");
  const QJsonObject pulled = byStation["COM3"]["steps"].toArray().last().toObject();
  EXPECT_EQ(byStation["COM3"]["result"].toString(), "failed");
  EXPECT_EQ(pulled["step"].toString(), "write");
  EXPECT_EQ(pulled["channels_written"].toArray().size(), 9);  // one answer went to the check
  EXPECT_EQ(good1->Radio().table, good2->Radio().table);
  // Text lines name their station; the live lines were redrawn in place and cleared for the
  // summary, which says which station failed and why.
  EXPECT_NE(run.out.find("COM2 unit 1: failed at detect: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("COM1 unit 1: ok"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("\x1b[4A"), std::string::npos);
  const std::string summary = run.err.substr(run.err.rfind("station"));
  EXPECT_NE(summary.find("COM3"), std::string::npos);
  EXPECT_NE(summary.find("write: "), std::string::npos) << summary;
  EXPECT_EQ(summary.find("\x1b["), std::string::npos) << summary;
}

// Ctrl-C with one station mid-write and another waiting for its next radio: the unit in progress
// is reported as interrupted at its step, the waiting station ends at once, and the loop's end is
// no failure.
TEST_F(Bench, CtrlCEndsEveryStationAndReportsTheUnitInProgress) {
  const std::string table = Table();
  AddRadio({.latencyMs = 1});
  auto slow = AddRadio({.latencyMs = 40});
  int cancel[2];
  ASSERT_EQ(::pipe2(cancel, O_CLOEXEC | O_NONBLOCK), 0);
  Result run;
  std::thread bench([&] {
    run = Run({"--json", "provision", table, "--loop", "--report", ReportPath()}, cancel[0]);
  });
  const auto writes = [&] {
    int n = 0;
    for (const auto& seen : slow->FramesSeen())
      n += seen.frame.size() > 3 &&
           seen.frame[3] == static_cast<uint8_t>(protocol::RequestCode::cmdWriteFrequency);
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return Report().size() == 1 && writes() >= 2; }, 20000));
  ASSERT_EQ(::write(cancel[1], "x", 1), 1);
  bench.join();
  // A unit cut short is a radio half written: counted, and the run ends with 130.
  EXPECT_EQ(run.code, 130) << run.err;
  std::istringstream summary(run.err.substr(run.err.rfind("station ")));
  std::map<std::string, std::vector<std::string>> rows;  // station: units, ok, failed, interrupted
  for (std::string line; std::getline(summary, line);) {
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    while (rows[name].size() < 4 && words >> word) rows[name].push_back(word);
  }
  EXPECT_EQ(rows["station"], (std::vector<std::string>{"units", "ok", "failed", "interrupted"}));
  EXPECT_EQ(rows["COM2"], (std::vector<std::string>{"0", "0", "0", "1"})) << run.err;
  const std::vector<QJsonObject> units = Report();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]["station"].toString(), "COM1");
  EXPECT_EQ(units[0]["result"].toString(), "ok");
  EXPECT_EQ(units[1]["station"].toString(), "COM2");
  EXPECT_EQ(units[1]["result"].toString(), "interrupted");
  const QJsonObject last = units[1]["steps"].toArray().last().toObject();
  EXPECT_EQ(last["step"].toString(), "write");
  EXPECT_EQ(last["result"].toString(), "interrupted");
  ::close(cancel[0]);
  ::close(cancel[1]);
}

// With --loop, a station that is done with a unit waits for its radio to go, whether the unit
// passed or failed: a radio that answers slowly and one that drops a fifth of its answers stay
// one unit each while they stay on the bench, however long the station keeps looking.
TEST_F(Bench, ARadioThatStaysOnTheBenchIsOneUnitWhetherItPassedOrFailed) {
  const std::string table = Table();
  const std::vector<std::shared_ptr<MemoryLineBackend>> radios = {
      AddRadio(), AddRadio({.latencyMs = 150}), AddRadio({.dropRate = 0.2})};
  int cancel[2];
  ASSERT_EQ(::pipe2(cancel, O_CLOEXEC | O_NONBLOCK), 0);
  Result run;
  std::thread bench([&] {
    run = Run({"--json", "provision", table, "--loop", "--report", ReportPath()}, cancel[0]);
  });
  const auto detects = [](const MemoryLineBackend& radio) {
    int n = 0;
    for (const auto& seen : radio.FramesSeen())
      n += seen.frame.size() > 3 &&
           seen.frame[3] == static_cast<uint8_t>(protocol::RequestCode::cmdDetect);
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return Report().size() == 3; }, 30000));
  std::vector<int> before;
  for (const auto& radio : radios) before.push_back(detects(*radio));
  // Each station looks at its radio again and again (a pass of looks at least) and starts no
  // new unit.
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (size_t i = 0; i < radios.size(); ++i)
          if (detects(*radios[i]) < before[i] + 10) return false;
        return true;
      },
      30000));
  ASSERT_EQ(::write(cancel[1], "x", 1), 1);
  bench.join();
  std::map<std::string, int> units;
  for (const QJsonObject& unit : Report()) ++units[unit["station"].toString().toStdString()];
  EXPECT_EQ(units, (std::map<std::string, int>{{"COM1", 1}, {"COM2", 1}, {"COM3", 1}})) << run.err;
  ::close(cancel[0]);
  ::close(cancel[1]);
}

// Refused before any station starts: several ports for another command, a port given twice (also
// by two names), a bad table, a bad value. Nothing reaches a radio.
// Labels named for their stations go to those stations only, whatever order they come in, and
// each unit's record names its station's label.
TEST_F(Bench, ALabelNamedForAStationGoesToThatStationOnly) {
  const std::string table = Table();
  AddRadio({.latencyMs = 1});
  AddRadio({.latencyMs = 30});
  AddRadio({.latencyMs = 1});
  input_ = "3:RS-000003\n2:RS-000002\n1:RS-000001\n";
  const std::string db = "sqlite:" + dir_.Path("records.db");
  const Result run =
      Run({"provision", table, "--label", "ask", "--records", db, "--report", ReportPath()});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<QJsonObject> units = Report();
  ASSERT_EQ(units.size(), 3u);
  for (const QJsonObject& unit : units) {
    const QString station = unit["station"].toString();
    EXPECT_EQ(unit["label"].toString(), "RS-00000" + station.mid(3)) << station.toStdString();
    EXPECT_EQ(unit["bench"].toString(), "bench-host");
    EXPECT_EQ(unit["unit_id"].toString().size(), 32);
  }
  args_.clear();  // the records need no port
  const Result listed = Run({"records", "--records", db, "--json"});
  const QJsonArray records = JsonOf(listed.out)["records"].toArray();
  ASSERT_EQ(records.size(), 3);
  for (const auto& r : records)
    EXPECT_EQ(r.toObject()["label"].toString(),
              "RS-00000" + r.toObject()["station"].toString().mid(3));
}

TEST_F(Bench, WhatIsRefusedBeforeAnyStationStarts) {
  auto radio = AddRadio();
  AddRadio();
  ports_.push_back({9, "COM9", "/dev/bench/1"});
  std::ofstream(dir_.Path("bad.ini")) << "[TX]\n1=abc\n";
  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{"get", "channel"}, 2, "several ports are for provision only"},
      {{"-p", "COM1", "provision", Table()}, 2, "is given twice (-p COM1 and -p COM1)"},
      {{"-p", "COM9", "provision", Table()}, 2, "is given twice (-p COM1 and -p COM9)"},
      // One server by two names: what the names resolve to is compared (nothing connects).
      {{"-p", "rfc2217://127.0.0.1:4001", "-p", "rfc2217://localhost:4001", "provision", Table()},
       2,
       "127.0.0.1:4001 is given twice (-p rfc2217://127.0.0.1:4001 and -p "
       "rfc2217://localhost:4001)"},
      {{"provision", dir_.Path("bad.ini")}, 5, "holds no frequency table"},
      {{"provision", Table(), "--set", "channel=300"}, 5, "channel"},
  };
  for (const auto& c : cases) {
    const Result run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_TRUE(radio->FramesSeen().empty());
}

// A live line keeps the error's words: the step text gives way first.
TEST(StationBoardLine, KeepsTheErrorsWordsAndShortensTheStepFirst) {
  std::ostringstream out, err;
  cli::StationBoard board(out, err, {"COM33"},
                          {.live = true, .quiet = false, .json = false, .columns = 120});
  const std::string error = "write: the connection to 127.0.0.1:4001 was lost: Connection reset";
  board.Step(0, "waiting for the radio to go, then for the next one");
  board.UnitDone(0, cli::Json(), "unit 1: failed\n", cli::kPort, error);
  const std::string drawn = err.str();
  const std::string lastLine = drawn.substr(drawn.rfind("\r\x1b[K") + 4);
  EXPECT_NE(lastLine.find("last: " + error), std::string::npos) << lastLine;
  EXPECT_LE(lastLine.find('\n'), 119u) << lastLine;
  EXPECT_NE(lastLine.find("waiting"), std::string::npos) << lastLine;  // what room is left
}

}  // namespace
