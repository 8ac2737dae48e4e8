// Profiles in-process, through the in-memory line to the simulated radio: read from one radio,
// written to the next (its serial settings last, and followed), compared; a file refused whole
// before any byte goes out; a write cut short saying what went out.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <fstream>
#include <iterator>

#include "cli_run.hpp"
#include "frequencies/profile.hpp"
#include "json_of.hpp"
#include "memory_line.hpp"
#include "sha256.hpp"
#include "test_directory.hpp"

namespace {

constexpr uint8_t kSetSerialRate = 0x28;
constexpr uint8_t kWriteFrequency = 0x58;

class Profiles : public ::testing::Test {
 protected:
  // A profile of every readable value, channel n at 440 + n/10 MHz: [Profile] on line 1,
  // format on 2, air-rate 3, channel 4, power 5, serial-rate 6; [公司] 7-8; [TX] from line 9.
  std::string Profile(const char* name, const std::string& serialRate = "9600,none") {
    frequencies::ProfileContent p;
    p.parameters = {
        {"air-rate", "4800"}, {"channel", "9"}, {"power", "2"}, {"serial-rate", serialRate}};
    for (int n = 1; n <= 32; ++n) {
      p.table.SetText(n, true,
                      std::to_string(440 + n / 10) + "." + std::to_string(n % 10) + "0000");
      p.table.SetText(n, false,
                      std::to_string(450 + n / 10) + "." + std::to_string(n % 10) + "0000");
    }
    const std::string path = dir_.Path(name);
    frequencies::SaveProfile(path, p);
    return path;
  }
  std::string Bytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The file with one text replaced (the first place it stands).
  std::string Edited(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = Bytes(path);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const std::string out = path + ".edited";
    std::ofstream(out, std::ios::binary) << text;
    return out;
  }
  static std::vector<uint8_t> Codes(const MemoryLineBackend& backend) {
    std::vector<uint8_t> codes;
    for (const auto& seen : backend.FramesSeen()) codes.push_back(seen.frame[3]);
    return codes;
  }
  TestDirectory dir_{"radioset-profile"};
};

// One radio read into a file that the table load takes as a table file; the next radio compared
// with it, written (the mode and frame head added by hand), its serial settings last and followed,
// and compared again.
TEST_F(Profiles, ReadFromOneRadioWrittenToTheNext) {
  sim::RadioState first = sim::RadioState::Default();
  first.line = {19200, 8, 'E', 1};
  first.airRate = 0x48;
  first.channel = 9;
  first.power = 2;
  first.table[4] = {0x44, 0x01, 0x25, 0x00, 0x45, 0x01, 0x25, 0x00};
  auto one = std::make_shared<MemoryLineBackend>(first);
  const std::string file = dir_.Path("p.ini");
  const CliRun read =
      RunCli(With({"-b", "19200", "--parity", "even", "read-profile", "--out", file}), one);
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(read.out, R"({"file":")" + file +
                          R"(","air_rate":4800,"channel":9,"power_level":2,"power":"5DB",)"
                          R"("serial_rate":19200,"parity":"even","channels":32,)"
                          R"("not_read":["mode","frame-head"]})"
                          "\n");
  frequencies::ChannelTable asTable;
  ASSERT_EQ(asTable.Load(file), frequencies::IniLoad::Read);
  EXPECT_TRUE(asTable.Ignored().empty());
  EXPECT_EQ(asTable.Text(5, true), "440.12500");
  EXPECT_TRUE(asTable.FromFile(32, false));
  const std::string withMode =
      Edited(file, "format=1", "format=1\r\nmode=frame-head\r\nframe-head=A5");

  auto next = std::make_shared<MemoryLineBackend>();
  const CliRun diff = RunCli({"-p", "COM9", "diff-profile", withMode}, next);
  EXPECT_EQ(diff.code, 1) << diff.err;
  EXPECT_EQ(diff.out,
            "air-rate  radio 9600  file 4800\n"
            "channel  radio 1  file 9\n"
            "power  radio 4  file 2\n"
            "serial-rate  radio 9600,none  file 19200,even\n"
            " 5 tx  radio 433.10000  file 440.12500\n"
            " 5 rx  radio 433.10000  file 450.12500\n"
            "mode, frame-head: not compared (a radio cannot report it)\n");

  const CliRun write = RunCli(With({"write-profile", withMode}), next);
  ASSERT_EQ(write.code, 0) << write.err;
  const QJsonObject result = JsonOf(write.out);
  EXPECT_EQ(result["verified"].toInt(), 32);
  EXPECT_TRUE(result["mismatches"].toArray().isEmpty());
  const sim::RadioState after = next->Radio();
  EXPECT_EQ(after.line, (sim::LineConfig{19200, 8, 'E', 1}));
  EXPECT_EQ(after.airRate, 0x48);
  EXPECT_EQ(after.channel, 9);
  EXPECT_EQ(after.power, 2);
  EXPECT_EQ(after.workMode, 0x22);
  EXPECT_EQ(after.frameHead, 0xA5);
  EXPECT_EQ(after.table, first.table);
  // The serial settings went after every channel, at the old line; the radio answered at the new.
  const auto frames = next->FramesSeen();
  const std::vector<uint8_t> codes = Codes(*next);
  const auto change = std::find(codes.begin(), codes.end(), kSetSerialRate) - codes.begin();
  ASSERT_LT(change, static_cast<long>(codes.size()) - 1);
  EXPECT_EQ(std::count(codes.begin(), codes.begin() + change, kWriteFrequency), 32);
  EXPECT_EQ(frames[static_cast<size_t>(change)].line, (sim::LineConfig{9600, 8, 'N', 1}));
  EXPECT_EQ(frames.back().line, (sim::LineConfig{19200, 8, 'E', 1}));

  const CliRun same =
      RunCli({"-p", "COM9", "-b", "19200", "--parity", "even", "diff-profile", withMode}, next);
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out,
            "no differences\nmode, frame-head: not compared (a radio cannot report it)\n");
}

// Whatever is wrong in a profile is said with its line, all of it at once, and nothing is sent.
TEST_F(Profiles, AFaultAnywhereRefusesTheFileBeforeAnyByte) {
  const std::string good = Profile("good.ini");
  const struct {
    std::string from, to, says;
  } cases[] = {
      {"[Profile]", "[Profil]", "line 1: [Profil] is no section of a profile"},
      {"format=1", "format=2", "line 2: format 2 is newer than this program reads (1)"},
      {"format=1", "fromat=1", "line 2: fromat is no parameter of a profile"},
      {"channel=9", "channel=256", "line 4: channel: '256' is not 1 to 255"},
      {"power=2", "power=2\r\nchannel=3", "line 6: channel is given again"},
      {"serial-rate=9600,none", "serial-rate=9600", "line 6: serial-rate takes 2 values"},
      {"air-rate=4800", "air-rate=4801", "line 3: air-rate: '4801' is not one of"},
      {"TX3=440.30000", "TX3=1200", "channel 3 tx: '1200' is outside 100 to 1000 MHz"},
      {"RX7=450.70000\r\n", "", "the table lacks RX7"},
      {"TX2=", "TX33=440.2\r\nTX2=", "TX33 on line 11 is no channel of the table"},
      {"[Profile]", "x=1\r\n[Profile]", "line 1: x stands before any section"},
  };
  for (const auto& c : cases) {
    auto backend = std::make_shared<MemoryLineBackend>();
    const CliRun run = RunCli({"-p", "COM9", "write-profile", Edited(good, c.from, c.to)}, backend);
    EXPECT_EQ(run.code, 5) << c.says;
    EXPECT_NE(run.err.find("nothing was sent; refused:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.says << "\n" << run.err;
    EXPECT_EQ(backend->Opens(), 0) << c.says;
  }
  // Two faults at once are both named; a table file is no profile.
  auto backend = std::make_shared<MemoryLineBackend>();
  const CliRun both = RunCli({"-p", "COM9", "diff-profile",
                              Edited(Edited(good, "channel=9", "channel=0"), "power=2", "power=9")},
                             backend);
  EXPECT_EQ(both.code, 5);
  EXPECT_NE(both.err.find("nothing was compared"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("line 4: channel: '0'"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("line 5: power: '9'"), std::string::npos) << both.err;
  frequencies::ChannelTable table;
  table.Load(good);
  table.Save(dir_.Path("table.ini"));
  const CliRun plain = RunCli({"-p", "COM9", "write-profile", dir_.Path("table.ini")}, backend);
  EXPECT_NE(plain.err.find("no [Profile] section: a table file"), std::string::npos) << plain.err;
  EXPECT_EQ(backend->Opens(), 0);
}

// A radio that takes its new serial rate and is not heard there: what it now holds and how to
// find it. A write cut short by a pulled plug: what went out before.
TEST_F(Profiles, AWriteThatEndsEarlySaysWhatTheRadioGot) {
  sim::ServerOptions silent;
  silent.silentAfterLineChange = true;
  auto gone = std::make_shared<MemoryLineBackend>(sim::RadioState::Default(), silent);
  const CliRun lost = RunCli({"-p", "COM9", "write-profile", Profile("p.ini", "19200,even")}, gone);
  EXPECT_EQ(lost.code, 3) << lost.err;
  EXPECT_NE(lost.err.find("written before the stop: air-rate=4800, channel=9, power=2, "
                          "channels 1-32 of 32\n"),
            std::string::npos)
      << lost.err;
  EXPECT_NE(lost.err.find("may now be at 19200,even: find it with radioset-cli -p COM9 detect"),
            std::string::npos)
      << lost.err;
  EXPECT_EQ(gone->Radio().line, (sim::LineConfig{19200, 8, 'E', 1}));

  sim::ServerOptions unplugged;
  unplugged.pullPlugAfter = 8;  // three settings, five channels
  auto pulled = std::make_shared<MemoryLineBackend>(sim::RadioState::Default(), unplugged);
  const CliRun cut = RunCli({"-p", "COM9", "write-profile", Profile("p.ini")}, pulled);
  EXPECT_EQ(cut.code, 3) << cut.err;  // on the line in memory a pulled plug is a silence
  // The last answer may be lost with the hang-up.
  EXPECT_NE(cut.err.find("written before the stop: air-rate=4800, channel=9, power=2, channels 1-"),
            std::string::npos)
      << cut.err;
}

// provision --profile: the profile's values (a --set replaces one), its serial settings after
// the verify, and the report naming the profile by its bytes.
TEST_F(Profiles, ProvisionTakesAProfile) {
  auto backend = std::make_shared<MemoryLineBackend>();
  const std::string file = Profile("p.ini", "38400,odd");
  const std::string report = dir_.Path("report.jsonl");
  const CliRun run = RunCli(
      With({"provision", "--profile", file, "--set", "channel=20", "--report", report}), backend);
  ASSERT_EQ(run.code, 0) << run.err;
  const QJsonObject unit = JsonOf(run.out);
  QStringList names;
  for (const auto& s : unit["steps"].toArray()) names << s.toObject()["step"].toString();
  EXPECT_EQ(names, QStringList({"detect", "check", "set air-rate=4800", "set channel=20",
                                "set power=2", "write", "verify", "set serial-rate=38400,odd"}));
  const QJsonObject profile = unit["profile"].toObject();
  EXPECT_EQ(profile["file"].toString().toStdString(), file);
  EXPECT_EQ(profile["sha256"].toString().toStdString(), cli::Sha256Hex(Bytes(file)));
  EXPECT_TRUE(unit["table"].isUndefined());
  EXPECT_EQ(backend->Radio().channel, 20);
  EXPECT_EQ(backend->Radio().line, (sim::LineConfig{38400, 8, 'O', 1}));
  // The same radio again: found at its new line, it holds it all.
  const CliRun again =
      RunCli({"-p", "COM9", "provision", "--profile", file, "--set", "channel=20"}, backend);
  EXPECT_EQ(again.out, "radio already provisioned (not counted)\n") << again.err;
  const CliRun both = RunCli({"-p", "COM9", "provision", file, "--profile", file}, backend);
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("a table file or --profile FILE, not both"), std::string::npos);
}

}  // namespace
