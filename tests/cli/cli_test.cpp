// The command line's commands in-process, through the in-memory line to the simulated radio
// (which, unlike a pty, carries parity): output, exit codes, and what reached the radio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli.hpp"
#include "cli_run.hpp"
#include "com_port_server.hpp"
#include "frequencies/channel_table.hpp"
#include "json_of.hpp"
#include "memory_line.hpp"
#include "radio_fixture.hpp"
#include "serial/door.hpp"
#include "serial/network.hpp"
#include "sha256.hpp"
#include "test_directory.hpp"

namespace fs = std::filesystem;

namespace {

// Runs commands through RunCli and checks three things: the exit code, the printed text or JSON,
// and the state or frames of the simulated radio. Runs that share a backend share one radio, so
// later commands see what earlier ones set, and several tests depend on that order. Refusals are
// also checked from the other side, by an unopened port and an empty list of frames. This fixture
// adds table files in a directory of its own: Table writes a full one with a simple rule for its
// values, and can spoil a single receive entry.
class TableFiles : public ::testing::Test {
 protected:
  // A table whose channel n sends on 440 + n/10 MHz and receives 10 MHz higher.
  std::string Table(const char* name, int changedChannel = 0, const char* changedText = "") {
    // Channels count from 1, so the default changedChannel of 0 matches none and the table stays
    // regular. Saving under a name used before replaces that file.
    frequencies::ChannelTable t;
    for (int n = 1; n <= 32; ++n) {
      char tx[16], rx[16];
      // The tens of the channel go into the whole megahertz and the units into the first decimal:
      // channel 32 gives 443.20000 and 453.20000, channel 10 gives 441.00000. Five decimals are
      // written because that is the form the radio's values are read back in.
      std::snprintf(tx, sizeof tx, "%d.%d0000", 440 + n / 10, n % 10);
      std::snprintf(rx, sizeof rx, "%d.%d0000", 450 + n / 10, n % 10);
      t.SetText(n, true, tx);
      t.SetText(n, false, n == changedChannel ? changedText : rx);
    }
    const std::string path = dir_.Path(name);
    t.Save(path);
    return path;
  }
  TestDirectory dir_{"radioset-cli"};
};

TEST(Cli, ReadsAndSetsEveryParameter) {
  // One backend serves the whole list, so the radio keeps its settings from row to row.
  auto backend = std::make_shared<MemoryLineBackend>();
  // The rows must stay in this order: a get after a set expects the new value, as with channel 1,
  // then 255. After the serial rate changes, the last row has to name 38400 and odd parity to
  // reach the radio at all.
  const struct {
    std::vector<std::string> args;
    const char* json;
  } cases[] = {
      {With({"get", "air-rate"}), R"({"air_rate":9600})"},
      {With({"get", "channel"}), R"({"channel":1})"},
      {With({"get", "power"}), R"({"power_level":4,"power":"15DB"})"},
      {With({"set", "channel", "255"}), R"({"channel":255})"},
      {With({"get", "channel"}), R"({"channel":255})"},
      {With({"set", "power", "5db"}), R"({"power_level":2,"power":"5DB"})"},
      {With({"get", "power"}), R"({"power_level":2,"power":"5DB"})"},
      {With({"set", "air-rate", "2400"}), R"({"air_rate":2400})"},
      {With({"get", "air-rate"}), R"({"air_rate":2400})"},
      {With({"set", "mode", "frame-head"}), R"({"mode":"frame-head"})"},
      {With({"set", "frame-head", "a5"}), R"({"frame_head":"A5"})"},
      {With({"trim", "up", "coarse"}), R"({"trim":"up","step":"coarse","khz":"1"})"},
      {With({"test", "carrier"}), R"({"test":"carrier","started":true})"},
      {With({"test", "stop"}), R"({"test":"stop","stopped":true})"},
      // After the radio's answer the port follows it, and the next command finds it there.
      {With({"set", "serial-rate", "38400", "odd"}), R"({"serial_rate":38400,"parity":"odd"})"},
      {With({"-b", "38400", "--parity", "odd", "get", "channel"}), R"({"channel":255})"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, backend);
    EXPECT_EQ(run.code, 0) << c.json << "\n" << run.err;
    EXPECT_EQ(run.out, std::string(c.json) + "\n");
  }
  // The replies could be right while the radio holds something else, so its own state is read too.
  // The mode has no get command and can be seen only here.
  const sim::RadioState radio = backend->Radio();
  EXPECT_EQ(radio.workMode, 0x22);
  EXPECT_EQ(radio.frameHead, 0xA5);
  // The list contains one trim command, a coarse step up, which leaves the radio's trim at 10.
  EXPECT_EQ(radio.trim, 10);
  EXPECT_EQ(radio.line, (sim::LineConfig{38400, 8, 'O', 1}));
}

TEST(Cli, RefusesBadValuesAndUsageBeforeAnythingIsSent) {
  // Shared by all rows, so that a single look at the end proves that none of them reached the
  // line.
  auto backend = std::make_shared<MemoryLineBackend>();
  // Exit code 5 stands for a value or file that is refused, 2 for a command line that is wrong in
  // itself: an unknown word, a wrong number of values or an unusable port name. The text is
  // searched for anywhere in the error output, so a row gives only the part that matters.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {With({"set", "channel", "256"}), 5, "channel: '256' is not 1 to 255"},
      {With({"set", "channel", "0"}), 5, "channel: '0' is not 1 to 255"},
      {With({"set", "channel", "-1"}), 5, "channel: '-1' is not 1 to 255"},
      {With({"set", "power", "5"}), 5, "power: '5' is not 1 to 4"},
      {With({"set", "air-rate", "57600"}), 5, "'57600' is not one of 1200"},
      {With({"set", "serial-rate", "9600", "mark"}), 5, "'mark' is not none, odd or even"},
      {With({"set", "frame-head", "100"}), 5, "not one byte in hex"},
      {With({"set", "mode", "fast"}), 5, "not transparent or frame-head"},
      {With({"air-change", "300"}), 5, "not a channel of 1 to 255"},
      {With({"set", "serial-rate", "9600"}), 2,
       "serial-rate takes 2 values: set serial-rate RATE PARITY"},
      {With({"provision", "t.ini", "--set", "serial-rate=9600"}), 2,
       "serial-rate takes 2 values: serial-rate=RATE,PARITY"},
      {{"-p", "COM0", "detect"}, 2, "-p COM0: not a port name"},
      {{"-p", "comx", "detect"}, 2, "-p comx: not a port name"},
      {With({"--parity", "evn", "detect"}), 2, "bad value of --parity: 'evn' (none, odd or even)"},
      {With({"--fingerprint", "sha256:ab", "detect"}), 2,
       "bad value of --fingerprint: 'sha256:ab'"},
      {{"-p", "rfc2217://rack-3:4001", "--ca", "ca.pem", "detect"},
       2,
       "tcp+tls:// ports; rfc2217://rack-3:4001 is not one"},
      {With({"set", "volume", "3"}), 2, "unknown parameter 'volume'"},
      {With({"provision", "t.ini", "--set", "channel=6", "--set", "channel=7"}), 2,
       "--set channel is given twice (channel=6, channel=7): give it once"},
      {With({"get", "volume"}), 2, "'volume' is not air-rate, channel or power"},
      {With({"launch"}), 2, "unknown command 'launch'"},
      {With({"--fast", "detect"}), 2, "unknown option --fast"},
      {With({"-b", "57600", "detect"}), 2,
       "bad value of -b: '57600' (one of 1200 2400 4800 9600 19200 38400) (see radioset-cli "
       "--help)"},
      {With({"--timeout", "x", "detect"}), 2, "bad value of --timeout: 'x'"},
      // A year would not fit the milliseconds it is kept in.
      {With({"test", "carrier", "--duration", "31536000"}), 2,
       "bad value of --duration: '31536000' (seconds, at most 2147483)"},
      {With({"read-table", "extra"}), 2, "read-table takes 0 arguments"},
      {{"detect"}, 2, "no port: name one with -p"},
      {{}, 2, "no command"},
      {With({"write-table", "/nonexistent/table.ini"}), 5, "/nonexistent/table.ini: no such file"},
      // A port name that cannot be meant: what is wrong with it, before anything is opened.
      {{"-p", "rfc2217:/rack-3:4001", "detect"}, 2, "did you mean rfc2217://rack-3:4001?"},
      {{"-p", "RFC2217:rack-3:4001", "detect"}, 2, "did you mean rfc2217://rack-3:4001?"},
      {{"-p", "tcp://rack-3", "detect"}, 2, "no port number (tcp://HOST:PORT)"},
      {{"-p", "tcp://rack-3:70000", "detect"}, 2, "port 70000 is not 1 to 65535"},
      {{"-p", "tcp://::1:4001", "detect"}, 2, "an IPv6 address needs brackets: tcp://[::1]:4001"},
      {{"-p", "telnet://rack-3:23", "detect"}, 2, "'telnet://' is not a scheme of a network port"},
      {{"-p", "COM9x", "detect"}, 2, "-p COM9x: not a port name"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args, backend);
    EXPECT_EQ(run.code, c.code) << c.says;
    // The whole error text is streamed, so a changed wording can be read from the failure.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // One pointer to help at most.
    EXPECT_EQ(run.err.find("(see "), run.err.rfind("(see ")) << run.err;
    // With --json the failure is a JSON object too.
    if (std::find(c.args.begin(), c.args.end(), "--json") == c.args.end()) {
      // Without --json a failure writes nothing to standard output; the message goes to the error
      // stream alone.
      EXPECT_EQ(run.out, "");
      continue;
    }
    const QJsonObject error = JsonOf(run.out)["error"].toObject();
    EXPECT_EQ(error["kind"].toString(), c.code == 2 ? "usage" : "refused") << c.says;
    EXPECT_EQ(error["exit"].toInt(), c.code);
    // The error line starts with the program's name, a colon and a space, 14 characters in all.
    // What follows must be the JSON message plus the line end.
    EXPECT_EQ(error["message"].toString().toStdString() + "\n", run.err.substr(14)) << c.says;
  }
  // Checks that the port was not even opened, which is stricter than the absence of frames below.
  EXPECT_EQ(backend->Opens(), 0);
  EXPECT_TRUE(backend->FramesSeen().empty());
}

TEST(Cli, DetectFindsARadioWhereParityMatters) {
  // The radio listens at settings other than its default ones, with even parity, so a scan that
  // ignored parity would get no answer.
  sim::RadioState radio = sim::RadioState::Default();
  radio.line = {19200, 8, 'E', 1};
  auto backend = std::make_shared<MemoryLineBackend>(radio);
  const CliRun run = RunCli(With({"--timeout", "200", "detect"}), backend);
  EXPECT_EQ(run.code, 0) << run.err;
  const QJsonObject found = JsonOf(run.out);
  EXPECT_EQ(found["baud"].toInt(), 19200);
  // Each frame on the line is counted, so an extra request or a setting tried twice would change
  // the number.
  EXPECT_EQ(found["parity"].toString(), "even");
  // The given settings first, then the table up to 19200 Even: 15 detect requests, and the
  // channel read that confirms the find.
  EXPECT_EQ(backend->FramesSeen().size(), 16u);

  radio.line = {1200, 8, 'N', 2};  // two stop bits: no combination of the scan answers
  const CliRun none = RunCli(With({"detect"}), std::make_shared<MemoryLineBackend>(radio));
  // Code 3 means that no radio answered. The 18 settings are the six rates, each with none, odd
  // and even parity.
  EXPECT_EQ(none.code, 3);
  EXPECT_NE(none.err.find("no radio answered at any of the 18 line settings"), std::string::npos);
  EXPECT_NE(none.err.find("may need more time a step: --timeout MS"), std::string::npos)
      << none.err;
  // Given the radio's stop bits, the scan keeps them and finds it.
  const CliRun twoStops =
      RunCli(With({"--stop-bits", "2", "detect"}), std::make_shared<MemoryLineBackend>(radio));
  EXPECT_EQ(twoStops.code, 0) << twoStops.err;
  EXPECT_EQ(JsonOf(twoStops.out)["baud"].toInt(), 1200);
  // Shows that the stop bits are an option of ordinary commands as well, not only of the scan.
  const CliRun get = RunCli(With({"-b", "1200", "--stop-bits", "2", "get", "channel"}),
                            std::make_shared<MemoryLineBackend>(radio));
  EXPECT_EQ(get.code, 0) << get.err;
}

TEST_F(TableFiles, WritesVerifiesReadsAndComparesTheTable) {
  // The steps build on each other: the radio written first is the one that is read and then
  // compared.
  auto backend = std::make_shared<MemoryLineBackend>();
  const std::string file = Table("table.ini");
  const CliRun write = RunCli(With({"write-table", file}), backend);
  EXPECT_EQ(write.code, 0) << write.err;
  EXPECT_EQ(write.out, R"({"written":32,"verified":32,"mismatches":[]})"
                       "\n");

  const std::string saved = dir_.Path("read.ini");
  const CliRun read = RunCli(With({"read-table", "--out", saved}), backend);
  EXPECT_EQ(read.code, 0) << read.err;
  // The array starts at channel 1, so index 31 is channel 32, whose values follow from the rule in
  // Table.
  const QJsonArray channels = JsonOf(read.out)["channels"].toArray();
  ASSERT_EQ(channels.size(), 32);
  EXPECT_EQ(channels[0].toObject()["tx"].toString(), "440.10000");
  EXPECT_EQ(channels[31].toObject()["channel"].toInt(), 32);
  EXPECT_EQ(channels[31].toObject()["rx"].toString(), "453.20000");
  // Loads the saved file with the table's own reader, which shows that --out writes a file that
  // the other commands can take as input.
  frequencies::ChannelTable again;
  ASSERT_EQ(again.Load(saved), frequencies::IniLoad::Read);
  EXPECT_EQ(again.Text(32, false), "453.20000");

  // What was just read from the radio must compare equal to it, so no entry may change its form on
  // the way through the file.
  EXPECT_EQ(RunCli(With({"diff-table", saved}), backend).out, R"({"differences":[]})"
                                                              "\n");
  // Only the receive entry of channel 3 differs. The file says 433.1, but the report gives it with
  // five decimals, in the same form as the radio's value. Exit code 1 tells a script that
  // differences were found.
  const CliRun diff = RunCli(With({"diff-table", Table("other.ini", 3, "433.1")}), backend);
  EXPECT_EQ(diff.code, 1);
  EXPECT_EQ(diff.out,
            R"({"differences":[{"channel":3,"field":"rx","radio":"450.30000","file":"433.10000"}]})"
            "\n");
}

TEST_F(TableFiles, OneBadEntryRefusesTheWholeFileAndNothingIsSent) {
  auto backend = std::make_shared<MemoryLineBackend>();
  // The rows fail at different checks: the range, the number format, the coding for the radio and
  // the number of decimals. 4.3e2 is a proper number, 430, and passes the first two; it is refused
  // where its characters are read as hex digits, as the message shows.
  const struct {
    const char* entry;
    const char* says;
  } cases[] = {
      {"1000.5", "channel 7 rx: '1000.5' is outside 100 to 1000 MHz"},
      {"43x.5", "channel 7 rx: '43x.5' is not a valid floating point value"},
      {"4.3e2", "channel 7 rx: '0x4.' is not a valid integer value"},
      // The radio keeps 10 Hz steps: a sixth decimal would be cut and no verify would see it.
      {"433.123456", "channel 7 rx: 433.123456: the radio keeps 10 Hz steps, five decimals"},
  };
  for (const auto& c : cases) {
    // The three commands share the same entry check, and each must refuse the whole file although
    // 63 of its 64 entries are good.
    for (const char* command : {"write-table", "diff-table", "provision"}) {
      const CliRun run = RunCli(With({command, Table("bad.ini", 7, c.entry)}), backend);
      EXPECT_EQ(run.code, 5) << command << " " << c.entry;
      // diff-table would not have sent any values, so its message speaks of comparing.
      const std::string nothing =
          std::string(command) == "diff-table" ? "nothing was compared" : "nothing was sent";
      EXPECT_NE(run.err.find(nothing), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
  }
  // The file is checked before the port is opened, so a bad file leaves a connected radio
  // undisturbed.
  EXPECT_EQ(backend->Opens(), 0);
  EXPECT_TRUE(backend->FramesSeen().empty());
}

// What a table file lacks is said as it is, not as the value a missing key reads as.
TEST_F(TableFiles, MissingEntriesAndAFileWithoutATable) {
  auto backend = std::make_shared<MemoryLineBackend>();
  const std::string partial = Table("partial.ini");
  {
    // The file is read completely into text before it is opened for writing, because opening it
    // that way empties it. Only the line for RX30 is left out.
    std::string text;
    std::ifstream in(partial);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("RX30=", 0) != 0) text += line + "\n";
    std::ofstream(partial) << text;
  }
  const CliRun missing = RunCli(With({"write-table", partial}), backend);
  EXPECT_EQ(missing.code, 5);
  // The heading and the first entry are matched together, so the missing channel must be the first
  // one listed.
  EXPECT_NE(missing.err.find("refused entries:\n  channel 30 rx: missing\n"), std::string::npos)
      << missing.err;

  const std::string foreign = dir_.Path("foreign.ini");
  std::ofstream(foreign) << "[Other]\nkey=1\n";
  const CliRun none = RunCli(With({"diff-table", foreign}), backend);
  EXPECT_EQ(none.code, 5);
  // The whole text is compared here: a file without a table gets one sentence, not a list of 64
  // missing entries.
  EXPECT_EQ(none.err,
            "radioset-cli: " + foreign + " holds no frequency table (no [TX] or [RX] entries)\n");

  // Six decimals whose sixth is a zero lose nothing.
  EXPECT_EQ(RunCli(With({"write-table", Table("zero.ini", 7, "433.123450")}), backend).code, 0);

  // What the table would take no value from is named with its line, and nothing is sent.
  std::string whole;
  {
    std::ifstream in(Table("whole.ini"));
    for (std::string line; std::getline(in, line);) whole += line + "\n";
  }
  // Each line was stored with its line end, so this count is also the number of the last line. A
  // line added after it has number lines + 1.
  const int lines = static_cast<int>(std::count(whole.begin(), whole.end(), '\n'));
  // The additions land after the last line of a complete table, inside its RX section. TX33 is
  // therefore reported as no channel of RX1 to RX32, and the repeated RX5 as a second value. The
  // lower-case [tx] counts as the same section as [TX].
  const struct {
    std::string added;
    std::string says;
  } extras[] = {
      {"TX33=433.1\n",
       "TX33 on line " + std::to_string(lines + 1) + " is no channel of the table (RX1 to RX32)"},
      {"RX5=433.1\n", "RX5 on line " + std::to_string(lines + 1) +
                          " gives the channel again (the first one counts)"},
      {"[tx]\nTX40=1\n", "[TX] again on line " + std::to_string(lines + 1)},
  };
  for (const auto& e : extras) {
    // The same file is rewritten for each row, so the additions do not pile up.
    const std::string file = dir_.Path("extra.ini");
    std::ofstream(file) << whole << e.added;
    const CliRun run = RunCli(With({"write-table", file}), backend);
    EXPECT_EQ(run.code, 5) << e.added;
    // The reason must follow directly after the heading, so it has to be the first thing the
    // command lists.
    EXPECT_NE(run.err.find("nothing was sent; the table would ignore:\n  " + e.says),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(backend->FramesSeen().size() > 0);  // only the zero.ini write above
}

TEST_F(TableFiles, ProvisionRunsOneUnitAndReportsIt) {
  sim::RadioState radio = sim::RadioState::Default();
  // The radio answers at 4800 with odd parity, which the command line does not mention, so the run
  // has to find it first.
  radio.line = {4800, 8, 'O', 1};
  auto backend = std::make_shared<MemoryLineBackend>(radio);
  const std::string report = dir_.Path("report.jsonl");
  const CliRun run =
      RunCli(With({"--timeout", "200", "provision", Table("t.ini"), "--set", "channel=9", "--set",
                   "power=10DB", "--set", "serial-rate=19200,even", "--set", "air-rate=4800",
                   "--report", report}),
             backend);
  EXPECT_EQ(run.code, 0) << run.err;
  std::ifstream in(report);
  std::string line;
  std::getline(in, line);
  // The report file and standard output carry the same line; getline took off the line end, so it
  // is added back.
  EXPECT_EQ(line + "\n", run.out);
  const QJsonObject unit = JsonOf(line);
  EXPECT_EQ(unit["result"].toString(), "ok");
  // The rate and parity are those at which the radio was found, not the new ones it was given
  // during the run.
  EXPECT_EQ(unit["baud"].toInt(), 4800);
  EXPECT_EQ(unit["parity"].toString(), "odd");
  EXPECT_TRUE(unit["error"].isNull());
  const QJsonArray steps = unit["steps"].toArray();
  QStringList names;
  for (const auto& s : steps) {
    names << s.toObject()["step"].toString();
    EXPECT_EQ(s.toObject()["result"].toString(), "ok");
    // A step without a time would read as -1 and fail, while 0 is fine for a step that took less
    // than a millisecond.
    EXPECT_GE(s.toObject()["ms"].toInt(-1), 0);
  }
  // The settings come in the order of the command line, before the table is written. The name of a
  // step carries the value as understood: 10DB has become level 3. After the serial rate is set,
  // the later steps must already run at 19200 with even parity.
  EXPECT_EQ(names,
            QStringList({"detect", "check", "set channel=9", "set power=3",
                         "set serial-rate=19200,even", "set air-rate=4800", "write", "verify"}));
  // The check step found that the radio did not hold the wanted values yet, which is why the
  // writing steps follow it.
  EXPECT_FALSE(steps[1].toObject()["held"].toBool());
  EXPECT_EQ(steps[7].toObject()["verified"].toInt(), 32);
  // The line names the file the unit got, by its bytes, and the settings applied.
  const QJsonObject table = unit["table"].toObject();
  EXPECT_EQ(table["file"].toString().toStdString(), dir_.Path("t.ini"));
  // Opened in binary mode so that the digest is taken over the bytes as they are on disk, with no
  // line-end conversion.
  std::ifstream file(dir_.Path("t.ini"), std::ios::binary);
  EXPECT_EQ(table["sha256"].toString().toStdString(),
            cli::Sha256Hex(std::string(std::istreambuf_iterator<char>(file), {})));
  const QJsonObject applied = unit["settings"].toObject();
  EXPECT_EQ(applied["channel"].toInt(), 9);
  EXPECT_EQ(applied["power_level"].toInt(), 3);
  EXPECT_EQ(applied["serial_rate"].toInt(), 19200);
  EXPECT_EQ(applied["parity"].toString(), "even");
  EXPECT_EQ(applied["air_rate"].toInt(), 4800);
  // The report says what the program believes; this compares it with what the radio really holds,
  // its line settings included.
  const sim::RadioState after = backend->Radio();
  EXPECT_EQ(after.channel, 9);
  EXPECT_EQ(after.power, 3);
  EXPECT_EQ(after.airRate, 0x48);
  EXPECT_EQ(after.line, (sim::LineConfig{19200, 8, 'E', 1}));
}

// A radio that holds the file's table and the settings already (a server restarted, a radio
// plugged back) is reported "already provisioned", nothing is written, and it is no new unit;
// one setting the radio cannot be asked for (its mode) makes it a unit again.
TEST_F(TableFiles, ARadioThatHoldsItAllIsAlreadyProvisioned) {
  auto backend = std::make_shared<MemoryLineBackend>(sim::RadioState::Default());
  // Runs without --json to get the short text, and always on the same backend, so the second call
  // meets the radio that the first one set up.
  const auto provision = [&](const char* setting) {
    return RunCli({"-p", "COM9", "provision", Table("t.ini"), "--set", setting}, backend);
  };
  ASSERT_EQ(provision("channel=9").out, "unit 1: ok\n");
  // The same command again: table and channel now agree, so the run succeeds with code 0 but does
  // not count a unit.
  const CliRun again = provision("channel=9");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "radio already provisioned (not counted)\n");
  const CliRun json = RunCli(With({"provision", Table("t.ini"), "--set", "channel=9"}), backend);
  const QJsonObject unit = JsonOf(json.out);
  EXPECT_EQ(unit["result"].toString(), "already provisioned");
  const QJsonArray steps = unit["steps"].toArray();
  ASSERT_EQ(steps.size(), 2);  // detect, check: nothing written
  EXPECT_TRUE(steps[1].toObject()["held"].toBool());
  // The table is still held, but the mode cannot be read back to confirm it, so the work is done
  // again. It is unit 1 because each run counts from one.
  EXPECT_EQ(provision("mode=transparent").out, "unit 1: ok\n");
}

TEST(Cli, ReceiveTestAndOverTheAirChangeEndWithTheirStopSteps) {
  sim::ServerOptions fast;
  // A value each 20 ms leaves room for about fifteen in the 0.3 seconds of the test, so at least
  // one should arrive.
  fast.rssiPeriodMs = 20;
  auto backend = std::make_shared<MemoryLineBackend>(sim::RadioState::Default(), fast);
  const CliRun receive = RunCli(With({"test", "receive", "--duration", "0.3"}), backend);
  EXPECT_EQ(receive.code, 0) << receive.err;
  const QJsonObject rssi = JsonOf(receive.out);
  EXPECT_FALSE(rssi["rssi"].toArray().isEmpty());
  EXPECT_TRUE(rssi["stopped"].toBool());
  // With a duration the command stops the carrier itself, so its one JSON line reports the stop
  // and has no "started" entry.
  const CliRun carrier = RunCli(With({"test", "carrier", "--duration", "0.1"}), backend);
  EXPECT_EQ(carrier.out, R"({"test":"carrier","stopped":true})"
                         "\n");

  const CliRun change = RunCli(With({"air-change", "12", "--duration", "0.3"}), backend);
  EXPECT_EQ(change.code, 0) << change.err;
  const QJsonObject sent = JsonOf(change.out);
  EXPECT_GE(sent["sent"].toInt(), 2);
  EXPECT_EQ(sent["channel_read"].toInt(), 12);  // the radio answers the first stop step

  // Collects the fourth byte of each frame from the three runs, in the order in which the radio
  // saw them. This shows that each test was followed by its stop and nothing else was sent between
  // them.
  std::vector<std::string> codes;
  for (const auto& seen : backend->FramesSeen()) codes.push_back(HexOf({seen.frame[3]}));
  // Two frames each for the two tests, at least two sends of the channel change and at least one
  // stop step make seven.
  ASSERT_GE(codes.size(), 7u);
  // The receive test and its stop come first, then the carrier with the same stop code 68. The
  // channel change repeats 96 a number of times that depends on timing, so only its first frame
  // and the final 24 are fixed.
  EXPECT_EQ(codes.front(), "66");
  EXPECT_EQ(codes[1], "68");
  EXPECT_EQ(codes[2], "67");
  EXPECT_EQ(codes[3], "68");
  EXPECT_EQ(codes[4], "96");
  EXPECT_EQ(codes.back(), "24");
}

// The link goes while the radio streams its RSSI values: the error says the radio may still be
// streaming, and how to stop it.
TEST(Cli, AReceiveTestWhoseLinkIsLostSaysHowToStopTheRadio) {
  ComPortServer server(ComPortServer::Mode::DropMidAnswer);
  const std::string url = server.Url();
  // Leads any port number to the server's address, so the run can still say COM9 while it really
  // uses the network.
  const auto network =
      std::make_shared<serial::NamedPortBackend>([url](int) { return url; }, nullptr);
  // The five seconds are only an upper limit, since the server cuts the connection before they are
  // over.
  const CliRun run = RunCli({"-p", "COM9", "test", "receive", "--duration", "5"}, network);
  // Code 4 sets a failed link apart from a radio that does not answer, which gives 3.
  EXPECT_EQ(run.code, 4) << run.err;
  // The advice repeats the port as the operator gave it, COM9 and not the network address behind
  // it, so the command can be typed as shown.
  EXPECT_NE(run.err.find("the radio may still be streaming RSSI values: stop it with "
                         "radioset-cli -p COM9 test stop"),
            std::string::npos)
      << run.err;
}

}  // namespace
