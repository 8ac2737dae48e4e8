// radioset-cli as a program: against the simulated radio on a real pseudo-terminal, as an
// ordinary user too, with its help, exit codes and provisioning report.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "as_user.hpp"
#include "com_port_server.hpp"
#include "frequencies/channel_table.hpp"
#include "json_of.hpp"
#include "loopback.hpp"
#include "postgres_server.hpp"
#include "process.hpp"
#include "radio_fixture.hpp"
#include "test_directory.hpp"
#include "tls_server.hpp"

namespace fs = std::filesystem;

namespace {

ProgramResult Cli(std::vector<std::string> args, int timeoutMs = 30000) {
  args.insert(args.begin(), RADIOSET_CLI_PROGRAM);
  return RunProgram(std::move(args), {}, timeoutMs);
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Program : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.Path(name); }
  // Every channel 1 MHz above the simulated radio's own table.
  std::string Table(const char* name) const {
    frequencies::ChannelTable t;
    for (int n = 1; n <= 32; ++n) {
      t.SetText(n, true, std::to_string(434 + n) + ".50000");
      t.SetText(n, false, std::to_string(434 + n) + ".75000");
    }
    t.Save(Path(name));
    return Path(name);
  }
  TestDirectory dir_{"radioset-cli-program"};
};

TEST_F(Program, ReadsAndWritesTheTableOnAPtyAsAnOrdinaryUser) {
  if (RerunAsOrdinaryUser()) return;
  PtyRadio radio;
  const ProgramResult read =
      Cli({"-p", radio.path(), "--json", "read-table", "--out", Path("r.ini")});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.err, "");  // no progress when standard error is not a terminal
  const QJsonArray channels = JsonOf(read.out)["channels"].toArray();
  ASSERT_EQ(channels.size(), 32);
  EXPECT_EQ(channels[1].toObject()["tx"].toString(), "433.02500");
  frequencies::ChannelTable saved;
  ASSERT_EQ(saved.Load(Path("r.ini")), frequencies::IniLoad::Read);
  EXPECT_EQ(saved.Text(2, true), "433.02500");

  const ProgramResult write = Cli({"-p", radio.path(), "--json", "write-table", Table("w.ini")});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(write.out, R"({"written":32,"verified":32,"mismatches":[]})"
                       "\n");
  const sim::RadioState state = radio.server().State();
  EXPECT_EQ(HexOf({state.table[31].begin(), state.table[31].end()}), "46 65 00 00 46 67 50 00");
}

// A profile read from one radio on a pty, written to the next and compared, by the program.
TEST_F(Program, AProfileClonesARadioOnAPty) {
  sim::RadioState set = sim::RadioState::Default();
  set.channel = 42;
  set.power = 3;
  set.table[0] = {0x44, 0x01, 0x25, 0x00, 0x45, 0x01, 0x25, 0x00};
  PtyRadio first(set);
  const ProgramResult read = Cli({"-p", first.path(), "read-profile", "--out", Path("p.ini")});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  PtyRadio next;
  EXPECT_EQ(Cli({"-p", next.path(), "diff-profile", Path("p.ini")}).exitCode, 1);
  const ProgramResult write = Cli({"-p", next.path(), "write-profile", Path("p.ini")});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const sim::RadioState after = next.server().State();
  EXPECT_EQ(after.channel, 42);
  EXPECT_EQ(after.power, 3);
  EXPECT_EQ(after.table, set.table);
  const ProgramResult diff = Cli({"-p", next.path(), "diff-profile", Path("p.ini")});
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

TEST_F(Program, NoRadioNoPortAndAnUnreadableFile) {
  if (RerunAsOrdinaryUser()) return;
  sim::PtyHost silent;  // a port with nothing behind it
  const ProgramResult none = Cli({"-p", silent.slavePath(), "--timeout", "50", "get", "channel"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(none.err,
            "radioset-cli: the radio did not answer at 9600 none (3 attempts, each its line time "
            "+ 50 ms)\n  try: radioset-cli -p " +
                silent.slavePath() +
                " detect (finds the radio's rate and parity), or give -b and --parity\n");

  // A script reads the same failure as JSON.
  const ProgramResult json =
      Cli({"-p", silent.slavePath(), "--timeout", "50", "--json", "get", "channel"});
  EXPECT_EQ(json.exitCode, 3);
  const QJsonObject error = JsonOf(json.out)["error"].toObject();
  EXPECT_EQ(error["kind"].toString(), "no-answer");
  EXPECT_EQ(error["exit"].toInt(), 3);
  EXPECT_TRUE(error["message"].toString().startsWith("the radio did not answer at 9600 none"));

  const ProgramResult gone = Cli({"-p", "/dev/ttyUSB99", "detect"});
  EXPECT_EQ(gone.exitCode, 4);
  EXPECT_EQ(gone.err.rfind("radioset-cli: Cannot open COM port\n", 0), 0u) << gone.err;
  EXPECT_NE(gone.err.find("device: /dev/ttyUSB99"), std::string::npos) << gone.err;
  EXPECT_NE(gone.err.find("the device does not exist"), std::string::npos) << gone.err;

  const std::string file = Table("locked.ini");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const ProgramResult locked = Cli({"-p", silent.slavePath(), "write-table", file});
  EXPECT_EQ(locked.exitCode, 5);
  EXPECT_NE(locked.err.find("locked.ini: cannot be read"), std::string::npos) << locked.err;

  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  fs::create_directories(Path("closed"));
  ASSERT_EQ(::chmod(Path("closed").c_str(), 0555), 0);
  const ProgramResult report =
      Cli({"-p", silent.slavePath(), "provision", file, "--report", Path("closed") + "/report"});
  EXPECT_EQ(report.exitCode, 5);
  EXPECT_NE(report.err.find("report: cannot append the report (Permission denied)"),
            std::string::npos)
      << report.err;
  // Several stations: refused the same way, before any of them starts.
  const ProgramResult stations = Cli({"-p", silent.slavePath(), "-p", "/dev/ttyUSB99", "provision",
                                      file, "--report", Path("closed") + "/report"});
  EXPECT_EQ(stations.exitCode, 5);
  EXPECT_NE(stations.err.find("report: cannot append the report (Permission denied)"),
            std::string::npos)
      << stations.err;

  // A table that cannot be kept is refused before the radio's time is spent on it.
  PtyRadio radio;
  const ProgramResult out =
      Cli({"-p", radio.path(), "read-table", "--out", Path("closed") + "/table.ini"});
  EXPECT_EQ(out.exitCode, 5);
  EXPECT_EQ(out.err, "radioset-cli: Unable to write to " + Path("closed") +
                         "/table.ini (Permission denied); nothing was read\n");
  EXPECT_TRUE(radio.FramesSeen().empty());
}

TEST_F(Program, ARadioUnpluggedMidWriteIsReportedWithTheChannelsWritten) {
  sim::ServerOptions options;
  options.pullPlugAfter = 10;  // detect and its confirmation, the check's look at channel 1,
                               // seven writes
  PtyRadio radio(sim::RadioState::Default(), options);
  const ProgramResult run = Cli({"-p", radio.path(), "-q", "--timeout", "300", "provision",
                                 Table("t.ini"), "--report", Path("report")});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  const std::vector<std::string> lines = Lines(Path("report"));
  ASSERT_EQ(lines.size(), 1u);
  const QJsonObject unit = JsonOf(lines[0]);
  EXPECT_EQ(unit["result"].toString(), "failed");
  EXPECT_FALSE(unit["error"].toString().isEmpty());
  const QJsonObject write = unit["steps"].toArray().last().toObject();
  EXPECT_EQ(write["step"].toString(), "write");
  EXPECT_EQ(write["result"].toString(), "failed");
  // Channels 1 to k, in order: the last answer may be lost with the hang-up.
  const QJsonArray written = write["channels_written"].toArray();
  ASSERT_GE(written.size(), 6);
  ASSERT_LE(written.size(), 7);
  for (int i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].toInt(), i + 1);
}

TEST_F(Program, ProvisionLoopsOverRadiosUntilCtrlC) {
  const std::string link = Path("radio");
  const auto startRadio = [&](const char* channel) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        RADIOSET_SIM_PROGRAM, "--link", link, "--quiet", "--channel", channel});
  };
  auto first = startRadio("1");
  ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }));
  ChildProcess bench({RADIOSET_CLI_PROGRAM, "-p", link, "--timeout", "300", "provision",
                      Table("t.ini"), "--set", "channel=20", "--loop", "--report", Path("report")});
  ASSERT_TRUE(WaitUntil([&] { return Lines(Path("report")).size() == 1; })) << bench.Err();
  first->Signal(SIGTERM);  // the technician takes the radio away...
  ASSERT_TRUE(first->Wait(10000));
  auto second = startRadio("2");  // ...and connects the next one
  ASSERT_TRUE(WaitUntil([&] { return Lines(Path("report")).size() == 2; })) << bench.Err();
  bench.Signal(SIGINT);
  ASSERT_TRUE(bench.Wait(10000));
  EXPECT_EQ(bench.ExitCode(), 0) << bench.Err();
  for (const std::string& line : Lines(Path("report"))) {
    const QJsonObject unit = JsonOf(line);
    EXPECT_EQ(unit["result"].toString(), "ok") << line;
    EXPECT_EQ(unit["steps"].toArray().size(), 5) << line;  // detect, check, set, write, verify
  }
  EXPECT_NE(bench.Err().find("stopped after 2 units (2 ok)"), std::string::npos) << bench.Err();
}

// A server that suspends the flow for good: the request never leaves, and the program says so
// within the stall time; with Ctrl-C it ends at once as interrupted.
TEST(ProgramSignals, AFlowSuspendedForGoodEndsWithAnErrorOrAtCtrlC) {
  {
    ComPortServer server(ComPortServer::Mode::SuspendForGood);
    const ProgramResult r = Cli({"-p", server.Url(), "get", "channel"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("takes no data"), std::string::npos) << r.err;
  }
  ComPortServer server(ComPortServer::Mode::SuspendForGood);
  ChildProcess get({RADIOSET_CLI_PROGRAM, "-p", server.Url(), "--json", "get", "channel"});
  ASSERT_TRUE(WaitUntil([&] { return server.RequestedRate() != 0; }));
  get.Signal(SIGINT);
  ASSERT_TRUE(get.Wait(10000));
  EXPECT_EQ(get.ExitCode(), 130) << get.Err();
  EXPECT_EQ(JsonOf(get.Out())["error"].toObject()["kind"].toString(), "interrupted");
}

// Ctrl-C while a server says nothing, in the RFC 2217 negotiation and in the TLS handshake: the
// program was interrupted, the server is not blamed.
TEST(ProgramSignals, CtrlCDuringANegotiationOrAHandshakeIsAnInterruption) {
  for (const std::string scheme : {"rfc2217://", "rfc2217+tls://"}) {
    ComPortServer server(ComPortServer::Mode::Silent);
    ChildProcess get({RADIOSET_CLI_PROGRAM, "-p",
                      scheme + "127.0.0.1:" + std::to_string(server.Port()), "--json", "get",
                      "channel"});
    ASSERT_TRUE(WaitUntil([&] { return server.Connected(); })) << scheme;
    get.Signal(SIGINT);
    ASSERT_TRUE(get.Wait(10000)) << scheme;
    EXPECT_EQ(get.ExitCode(), 130) << scheme << get.Err();
    EXPECT_EQ(JsonOf(get.Out())["error"].toObject()["kind"].toString(), "interrupted") << scheme;
  }
}

// A radio that answers late, detected again and again: a detect that names a rate names its rate
// (a pty keeps no parity, so any parity of it), never the first step's for an answer that was on
// its way when the port opened (the previous detect's). One that finds nothing on a loaded
// machine is no wrong name.
TEST(ProgramSignals, ALateAnswerNeverNamesTheFirstStep) {
  const TestDirectory dir("radioset-late");
  ChildProcess sim({RADIOSET_SIM_PROGRAM, "--link", dir.Path("radio"), "--baud", "19200",
                    "--latency", "60", "--quiet"});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir.Path("radio")); }));
  int named = 0;
  for (int run = 0; run < 6; ++run) {
    const ProgramResult detect = Cli({"-p", dir.Path("radio"), "detect"});
    if (detect.exitCode != 0) continue;
    ++named;
    EXPECT_EQ(detect.out.substr(0, 6), "19200 ") << "detect " << run << ": " << detect.out;
  }
  EXPECT_GT(named, 0);
}

// Ctrl-C before a test's duration ran out stops the test on the radio, and the run says it was
// interrupted (130), so a script can tell it from a full run.
TEST(ProgramSignals, CtrlCCutsATestShortAsAnInterruption) {
  PtyRadio radio;
  ChildProcess test(
      {RADIOSET_CLI_PROGRAM, "-p", radio.path(), "--json", "test", "carrier", "--duration", "10"});
  const auto codes = [&] {
    std::string all;
    for (const auto& [frame, line] : radio.FramesSeen()) all += HexOf({frame[3]}) + " ";
    return all;
  };
  ASSERT_TRUE(WaitUntil([&] { return !codes().empty(); })) << test.Err();
  test.Signal(SIGINT);
  ASSERT_TRUE(test.Wait(10000));
  EXPECT_EQ(test.ExitCode(), 130) << test.Err();
  const QJsonObject result = JsonOf(test.Out());
  EXPECT_TRUE(result["stopped"].toBool());
  EXPECT_TRUE(result["interrupted"].toBool());
  EXPECT_TRUE(WaitUntil([&] { return codes().size() >= 6; })) << codes();  // the stop went out
}

// Two benches, two programs on two PCs' worth of radios, scan one label at once: exactly one
// provisions it, and the other is told which bench has it and writes nothing.
TEST_F(Program, TwoBenchesRacingForOneLabelProvisionItOnce) {
  PostgresServer server;
  PtyRadio one, two;
  const std::string table = Table("t.ini");
  const auto bench = [&](const std::string& name, PtyRadio& radio) {
    return RunProgram({"/bin/sh", "-c",
                       "echo RS-777 | " + std::string(RADIOSET_CLI_PROGRAM) + " -p " +
                           radio.path() + " --json provision " + table + " --records '" +
                           server.Url() + "' --bench " + name + " --label ask"});
  };
  ASSERT_EQ(Cli({"records", "--records", server.Url()}).exitCode, 0);  // the schema made
  ProgramResult a, b;
  std::thread first([&] { a = bench("bench-a", one); });
  b = bench("bench-b", two);
  first.join();
  const QJsonObject ua = JsonOf(a.out), ub = JsonOf(b.out);
  const bool aWon = ua["result"].toString() == "ok";
  const QJsonObject& winner = aWon ? ua : ub;
  const QJsonObject& loser = aWon ? ub : ua;
  EXPECT_EQ(winner["result"].toString(), "ok") << a.out << b.out;
  EXPECT_NE(loser["result"].toString(), "ok") << a.out << b.out;
  const std::string said = (loser["error"].toString() + loser["result"].toString()).toStdString();
  EXPECT_NE(said.find(aWon ? "bench-a" : "bench-b"), std::string::npos) << said;
  // The loser's radio never saw a write.
  int writes = 0;
  for (const auto& [frame, line] : (aWon ? two : one).FramesSeen()) writes += frame[3] == 0x58;
  EXPECT_EQ(writes, 0);
  const ProgramResult history =
      Cli({"records", "--records", server.Url(), "--label", "RS-777", "--result", "ok", "--json"});
  EXPECT_EQ(JsonOf(history.out)["records"].toArray().size(), 1) << history.out;
}

// Ctrl-C through the program's own signal ends the waits of the records: for a label the scanner
// has not typed yet, and for a records server that takes the connection and never answers. Nothing
// is written to the radio.
TEST_F(Program, CtrlCEndsTheWaitForALabelAndForTheRecordsServer) {
  const std::string table = Table("t.ini");
  // An input that stays open and says nothing: a scanner not yet used.
  ASSERT_EQ(::mkfifo(Path("scanner").c_str(), 0600), 0);
  const int scanner = ::open(Path("scanner").c_str(), O_RDWR);
  // A server that takes the connection and never answers.
  const SilentRecordsServer server;
  ASSERT_TRUE(server.listening);
  const std::string& silent = server.url;
  const auto writes = [](PtyRadio& radio) {
    int n = 0;
    for (const auto& [frame, line] : radio.FramesSeen()) n += frame[3] == 0x58;
    return n;
  };
  {
    PtyRadio radio;
    ChildProcess bench(
        {"/bin/sh", "-c",
         "exec " + std::string(RADIOSET_CLI_PROGRAM) + " -p " + radio.path() + " provision " +
             table + " --label ask --records sqlite:" + Path("r.db") + " < " + Path("scanner")});
    // The radio found (its detect and the confirmation): the station waits for the label.
    ASSERT_TRUE(WaitUntil([&] { return radio.FramesSeen().size() >= 2; })) << bench.Err();
    bench.Signal(SIGINT);
    ASSERT_TRUE(bench.Wait(10000));
    EXPECT_EQ(bench.ExitCode(), 130) << bench.Err();
    EXPECT_EQ(writes(radio), 0);
  }
  {
    PtyRadio radio;
    ChildProcess bench(
        {RADIOSET_CLI_PROGRAM, "-p", radio.path(), "provision", table, "--records", silent});
    pollfd accepted{server.listener, POLLIN, 0};
    ASSERT_EQ(::poll(&accepted, 1, 10000), 1);  // the program connects, and waits
    const int connection = ::accept(server.listener, nullptr, nullptr);
    // One Ctrl-C ends it (the normal and AddressSanitizer builds end within some 0.1 s); under
    // ThreadSanitizer a signal that comes this early is now and then not handed to the program,
    // so Ctrl-C is pressed again while it runs, as an operator would.
    bench.Signal(SIGINT);
    for (int press = 0; press < 20 && !bench.Wait(500); ++press) bench.Signal(SIGINT);
    ASSERT_TRUE(bench.Wait(1000)) << "the connect did not end on Ctrl-C: " << bench.Err();
    EXPECT_EQ(bench.ExitCode(), 130) << bench.Err();
    EXPECT_EQ(writes(radio), 0);
    ::close(connection);
  }
  ::close(scanner);
}

// Ctrl-C in the middle of a profile's channels: the run is an interruption, and says what the
// radio got before it.
TEST_F(Program, CtrlCCutsAProfileWriteShortSayingWhatWasWritten) {
  PtyRadio source;
  ASSERT_EQ(Cli({"-p", source.path(), "read-profile", "--out", Path("p.ini")}).exitCode, 0);
  sim::ServerOptions slow;
  slow.latencyMs = 50;  // the channels take some 2 s: Ctrl-C comes among them
  PtyRadio radio(sim::RadioState::Default(), slow);
  ChildProcess write({RADIOSET_CLI_PROGRAM, "-p", radio.path(), "--timeout", "300", "write-profile",
                      Path("p.ini")});
  const auto writes = [&] {
    int n = 0;
    for (const auto& [frame, line] : radio.FramesSeen()) n += frame[3] == 0x58;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return writes() >= 3; })) << write.Err();
  write.Signal(SIGINT);
  ASSERT_TRUE(write.Wait(10000));
  EXPECT_EQ(write.ExitCode(), 130) << write.Err();
  EXPECT_NE(write.Err().find("written before the stop: air-rate=9600, channel=1, power=4, "
                             "channels 1-"),
            std::string::npos)
      << write.Err();
  EXPECT_LT(writes(), 32);
}

TEST(ProgramSignals, CtrlCEndsAnOverTheAirChangeWithItsStopSteps) {
  PtyRadio radio;
  ChildProcess change({RADIOSET_CLI_PROGRAM, "-p", radio.path(), "--json", "air-change", "5"});
  const auto codes = [&] {
    std::string all;
    for (const auto& [frame, line] : radio.FramesSeen()) all += HexOf({frame[3]}) + " ";
    return all;
  };
  ASSERT_TRUE(WaitUntil([&] { return codes().starts_with("96 96 "); })) << change.Err();
  change.Signal(SIGINT);
  ASSERT_TRUE(change.Wait(10000));
  EXPECT_EQ(change.ExitCode(), 0) << change.Err();
  EXPECT_TRUE(codes().ends_with("96 24 ")) << codes();  // the read-channel step, then the burst
  const QJsonObject result = JsonOf(change.Out());
  EXPECT_GE(result["sent"].toInt(), 2);
  EXPECT_EQ(result["channel_read"].toInt(), 5);
}

// Another program reading the port would take the radio's answers: the port is refused with the
// program's name, unless the operator insists; the simulated radio on the pty's other end is no
// such reader.
TEST(ProgramPorts, APortAnotherProgramReadsIsRefusedUnlessInsistedOn) {
  PtyRadio radio;
  ASSERT_EQ(Cli({"-p", radio.path(), "get", "channel"}).exitCode, 0);
  ChildProcess cat({"/bin/cat", radio.path()});
  const std::string device = std::filesystem::canonical(radio.path()).string();
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    const auto fds = "/proc/" + std::to_string(cat.Pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError) == device) return true;
    }
    return false;
  }));
  const ProgramResult held = Cli({"-p", radio.path(), "--json", "get", "channel"});
  EXPECT_EQ(held.exitCode, 4) << held.err;
  EXPECT_NE(held.err.find("held by cat (pid " + std::to_string(cat.Pid()) +
                          ")\n  it reads the "
                          "port and would take the radio's answers: stop it, or run with "
                          "RADIOSET_OPEN_HELD_PORTS=1"),
            std::string::npos)
      << held.err;
  EXPECT_TRUE(radio.FramesSeen().size() == 1) << "a request went out";
  const ProgramResult insisted = RunProgram({RADIOSET_CLI_PROGRAM, "-p", radio.path(), "--timeout",
                                             "100", "--retries", "0", "get", "channel"},
                                            {"RADIOSET_OPEN_HELD_PORTS=1"});
  EXPECT_EQ(insisted.err.find("held by"), std::string::npos) << insisted.err;
}

// An answer that comes paced, byte by byte at the line's rate, is one line of the trace: what the
// decoder read, as the window shows it (the over-the-air change's read-back).
TEST(ProgramText, ThePacedReadBackIsOneLineOfTheTrace) {
  sim::ServerOptions paced;
  paced.pace = true;
  PtyRadio radio(sim::RadioState::Default(), paced);
  const ProgramResult run =
      Cli({"-p", radio.path(), "--trace", "air-change", "3", "--duration", "0.3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("the radio now reads 3"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("too short"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" RX 55 AA 03 24 03 00 2A  Working channel 3\n"), std::string::npos)
      << run.err;
}

TEST(ProgramText, TheTraceShowsEachFrameAndWhatItMeans) {
  PtyRadio radio;
  const ProgramResult run = Cli({"-p", radio.path(), "--trace", "get", "channel"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "1\n");
  // "12:00:00.123 -- open at 9600 none", then the request and its answer.
  const auto stamped = [](const std::string& l) {  // "hh:mm:ss.mmm "
    const std::string shape = "00:00:00.000 ";
    if (l.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(l[i])) : l[i] != shape[i])
        return false;
    }
    return true;
  };
  std::vector<std::string> lines;
  std::istringstream err(run.err);
  for (std::string l; std::getline(err, l);) {
    EXPECT_TRUE(stamped(l)) << l;
    lines.push_back(l.substr(13));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"-- open at 9600 none",
                                             "TX 55 AA 03 24 00 00 27  Read working channel",
                                             "RX 55 AA 03 24 01 00 28  Working channel 1"}));
}

TEST(ProgramText, HelpVersionAndUsage) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--version"}, 0, "radioset-cli 2.13\n", ""},
      {{"--help"}, 0, "Usage: radioset-cli [options] COMMAND [arguments]", ""},
      {{"help", "write-table"}, 0, "Usage: radioset-cli [options] write-table FILE", ""},
      {{"provision", "--help"}, 0, "--set KEY=VALUE", ""},
      {{"detect", "-h"}, 0, "the 18 combinations", ""},
      {{"bogus"}, 2, "", "radioset-cli: unknown command 'bogus' (see radioset-cli --help)\n"},
      {{"-p"}, 2, "", "radioset-cli: missing value of -p"},
  };
  for (const auto& c : cases) {
    const ProgramResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, c.code) << c.args[0];
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (*c.out == '\0') {
      EXPECT_EQ(run.out, "");
    }
  }
  // The port list, with an entry of our own.
  const ProgramResult ports =
      RunProgram({RADIOSET_CLI_PROGRAM, "--json", "ports"}, {"RADIOSET_PORTS=COM77=/dev/pts/77"});
  EXPECT_EQ(ports.exitCode, 0);
  EXPECT_NE(ports.out.find(R"({"name":"COM77","path":"/dev/pts/77","description":""})"),
            std::string::npos)
      << ports.out;
}

}  // namespace

// A radio behind ser2net, the serial device server, on loopback: over RFC 2217 the scan's
// settings travel to the server; raw TCP keeps the server's and refuses a detect.
TEST_F(Program, ARadioBehindSer2net) {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  // Two radios: one behind each way of serving it, so neither connection's close touches the
  // other's line.
  ChildProcess sim({RADIOSET_SIM_PROGRAM, "--link", Path("radio"), "--baud", "38400", "--quiet"});
  ChildProcess rawSim({RADIOSET_SIM_PROGRAM, "--link", Path("raw"), "--baud", "38400", "--channel",
                       "7", "--quiet"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::filesystem::exists(Path("radio")) && std::filesystem::exists(Path("raw"));
      },
      10000));
  const std::string pty = std::filesystem::canonical(Path("radio")).string();
  const std::string rawPty = std::filesystem::canonical(Path("raw")).string();
  const int telnetPort = FreeLoopbackPort(), rawPort = FreeLoopbackPort();
  std::ofstream(Path("ser2net.yaml"))
      << Ser2netConnection("radio", true, telnetPort, pty, "9600n81")
      << Ser2netConnection("raw", false, rawPort, rawPty, "38400n81");
  ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", Path("ser2net.yaml")});
  ASSERT_TRUE(
      WaitUntil([&] { return AcceptsOnLoopback(telnetPort) && AcceptsOnLoopback(rawPort); }, 10000))
      << server.Err();
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(telnetPort);

  const ProgramResult detect = Cli({"-p", url, "detect"});
  EXPECT_EQ(detect.exitCode, 0) << detect.err;
  EXPECT_EQ(detect.out, "38400 none\n");  // a pty carries no parity
  const ProgramResult set = Cli({"-p", url, "-b", "38400", "set", "channel", "255"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  const ProgramResult get = Cli({"-p", url, "-b", "38400", "get", "channel"});
  EXPECT_EQ(get.out, "255\n") << get.err;  // 0xFF both ways, doubled on the wire
  const ProgramResult write = Cli({"-p", url, "-b", "38400", "write-table", Table("t.ini")});
  EXPECT_EQ(write.exitCode, 0) << write.err;
  EXPECT_NE(write.out.find("verified: 32"), std::string::npos) << write.out;

  const std::string raw = "tcp://127.0.0.1:" + std::to_string(rawPort);
  const ProgramResult rawGet = Cli({"-p", raw, "get", "channel"});
  EXPECT_EQ(rawGet.out, "7\n") << rawGet.err;
  const ProgramResult rawDetect = Cli({"-p", raw, "--json", "detect"});
  EXPECT_EQ(rawDetect.exitCode, 5);
  EXPECT_EQ(rawDetect.err,
            "radioset-cli: a raw TCP port keeps its server's line settings; use "
            "rfc2217:// to detect\n");
  // A raw TCP port on a server that speaks RFC 2217: said so, and no detect proposed.
  const ProgramResult telnetAsRaw =
      Cli({"-p", "tcp://127.0.0.1:" + std::to_string(telnetPort), "get", "channel"});
  EXPECT_EQ(telnetAsRaw.exitCode, 3) << telnetAsRaw.err;
  EXPECT_NE(telnetAsRaw.err.find("this server speaks RFC 2217: use " + url), std::string::npos)
      << telnetAsRaw.err;
  EXPECT_EQ(telnetAsRaw.err.find("detect"), std::string::npos) << telnetAsRaw.err;
  // Nor may the radio's own serial settings change there (the server would not follow); a
  // provision looks once at the given settings, and reports them as given.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"-p", raw, "set", "serial-rate", "9600", "none"},
        std::vector<std::string>{"-p", raw, "provision", Table("t.ini"), "--set",
                                 "serial-rate=9600,none"}}) {
    const ProgramResult r = Cli(refused);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("keeps its server's line settings"), std::string::npos) << r.err;
  }
  const ProgramResult rawProvision =
      Cli({"-p", raw, "-b", "38400", "provision", Table("t.ini"), "--report", Path("raw.jsonl")});
  EXPECT_EQ(rawProvision.exitCode, 0) << rawProvision.err;
  const std::vector<std::string> rawUnits = Lines(Path("raw.jsonl"));
  ASSERT_EQ(rawUnits.size(), 1u);
  EXPECT_EQ(JsonOf(rawUnits[0])["baud"].toInt(), 38400);

  // The server stops: the port is gone, and the command line says so.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(10000));
  const ProgramResult gone = Cli({"-p", url, "-b", "38400", "get", "channel"});
  EXPECT_EQ(gone.exitCode, 4);
  EXPECT_NE(gone.err.find("Connection refused"), std::string::npos) << gone.err;
}

namespace {

std::string Ser2netTlsConnection(const std::string& name, bool rfc2217, int port,
                                 const std::string& device, const TestCertificates::Pair& id) {
  return Ser2netOverTls(Ser2netConnection(name, rfc2217, port, device, "38400n81"), id.cert,
                        id.key);
}

}  // namespace

// Radios behind ser2net's TLS: verified by a CA file (as an option and in the URL), by the
// system's roots, by a pinned fingerprint pasted from the "not trusted" failure; a client
// certificate for a server that requires one (a TLS front of the tests' own, and ser2net's own
// client authentication as the README sets it up).
TEST_F(Program, RadiosBehindSer2netOverTls) {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  const TestCertificates certs(dir_.path());
  ChildProcess sim({RADIOSET_SIM_PROGRAM, "--link", Path("radio"), "--baud", "38400", "--quiet"});
  ChildProcess rawSim({RADIOSET_SIM_PROGRAM, "--link", Path("raw"), "--baud", "38400", "--channel",
                       "7", "--quiet"});
  ChildProcess innerSim({RADIOSET_SIM_PROGRAM, "--link", Path("inner"), "--baud", "38400",
                         "--channel", "3", "--quiet"});
  ChildProcess authSim({RADIOSET_SIM_PROGRAM, "--link", Path("auth-radio"), "--baud", "38400",
                        "--channel", "4", "--quiet"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        return fs::exists(Path("radio")) && fs::exists(Path("raw")) && fs::exists(Path("inner")) &&
               fs::exists(Path("auth-radio"));
      },
      10000));
  const int telnetPort = FreeLoopbackPort(), rawPort = FreeLoopbackPort(),
            innerPort = FreeLoopbackPort(), authPort = FreeLoopbackPort();
  // ser2net's client authentication: the client certificate's CN names a folder of the authdir
  // whose allowed_certs holds that certificate and the CA that signed it, rehashed.
  const fs::path allowed = Path("auth/client/allowed_certs");
  fs::create_directories(allowed);
  fs::copy_file(certs.client.cert, allowed / "client.pem");
  fs::copy_file(certs.ca, allowed / "ca.pem");
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "rehash", allowed.string()}).exitCode, 0);
  std::string authConnection = Ser2netTlsConnection(
      "auth", true, authPort, fs::canonical(Path("auth-radio")).string(), certs.server);
  authConnection.insert(authConnection.find("),tcp,"), ",clientauth");
  authConnection += "    authdir: " + Path("auth") + "\n";
  std::ofstream(Path("ser2net.yaml"))
      << Ser2netTlsConnection("radio", true, telnetPort, fs::canonical(Path("radio")).string(),
                              certs.server)
      << Ser2netTlsConnection("raw", false, rawPort, fs::canonical(Path("raw")).string(),
                              certs.selfSigned)
      << Ser2netConnection("inner", false, innerPort, fs::canonical(Path("inner")).string(),
                           "38400n81")
      << authConnection;
  ChildProcess server({"/usr/sbin/ser2net", "-n", "-d", "-u", "-c", Path("ser2net.yaml")});
  ASSERT_TRUE(WaitUntil(
      [&] {
        return AcceptsOnLoopback(telnetPort) && AcceptsOnLoopback(rawPort) &&
               AcceptsOnLoopback(innerPort) && AcceptsOnLoopback(authPort);
      },
      10000))
      << server.Err();
  const std::string url = "rfc2217+tls://127.0.0.1:" + std::to_string(telnetPort);

  const ProgramResult detect = Cli({"-p", url, "--ca", certs.ca, "detect"});
  EXPECT_EQ(detect.exitCode, 0) << detect.err;
  EXPECT_EQ(detect.out, "38400 none\n");
  const ProgramResult read =
      Cli({"-p", "rfc2217+tls://localhost:" + std::to_string(telnetPort) + "?ca=" + certs.ca, "-b",
           "38400", "--json", "read-table", "--out", Path("r.ini")});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(JsonOf(read.out)["channels"].toArray().size(), 32);
  const ProgramResult roots =
      RunProgram({RADIOSET_CLI_PROGRAM, "-p", url, "-b", "38400", "get", "channel"},
                 {"SSL_CERT_FILE=" + certs.ca});
  EXPECT_EQ(roots.out, "1\n") << roots.err;
  const ProgramResult unknown = Cli({"-p", url, "-b", "38400", "get", "channel"});
  EXPECT_EQ(unknown.exitCode, 4);
  EXPECT_NE(unknown.err.find("a CA not trusted here"), std::string::npos) << unknown.err;

  // Self-signed: refused with its fingerprint, which pasted into --fingerprint lets it in.
  const std::string raw = "tcp+tls://127.0.0.1:" + std::to_string(rawPort);
  const ProgramResult untrusted = Cli({"-p", raw, "--json", "get", "channel"});
  EXPECT_EQ(untrusted.exitCode, 4);
  const std::string pin = FingerprintOf(certs.selfSigned.cert);
  EXPECT_NE(untrusted.err.find("not trusted (self-signed)"), std::string::npos) << untrusted.err;
  const size_t at = untrusted.err.find("--fingerprint ");
  ASSERT_NE(at, std::string::npos) << untrusted.err;
  std::istringstream pasted(untrusted.err.substr(at + 14));
  std::string given;
  pasted >> given;
  EXPECT_EQ(given, pin);
  const ProgramResult pinned = Cli({"-p", raw, "--fingerprint", given, "get", "channel"});
  EXPECT_EQ(pinned.out, "7\n") << pinned.err;

  // Two stations over TLS, each port with its own options, one report; the trace shows frames.
  const ProgramResult bench =
      Cli({"-p", url + "?ca=" + certs.ca, "-p", raw + "?fingerprint=" + pin, "-b", "38400",
           "provision", Table("t.ini"), "--set", "channel=9", "--report", Path("tls.jsonl")});
  EXPECT_EQ(bench.exitCode, 0) << bench.err;
  EXPECT_EQ(Lines(Path("tls.jsonl")).size(), 2u);
  const ProgramResult traced = Cli({"-p", raw, "--fingerprint", pin, "--trace", "get", "channel"});
  EXPECT_EQ(traced.out, "9\n") << traced.err;
  EXPECT_NE(traced.err.find("55 AA"), std::string::npos) << traced.err;

  // TLS options are for TLS ports; a port's own option is not overridden.
  const ProgramResult plain =
      Cli({"-p", "rfc2217://127.0.0.1:" + std::to_string(telnetPort), "--ca", certs.ca, "detect"});
  EXPECT_EQ(plain.exitCode, 2);
  EXPECT_NE(plain.err.find("are for rfc2217+tls:// and tcp+tls:// ports"), std::string::npos)
      << plain.err;
  const ProgramResult twice =
      Cli({"-p", url + "?ca=" + certs.ca, "--ca", certs.strangeCa, "detect"});
  EXPECT_EQ(twice.exitCode, 2) << twice.err;

  // A server that requires a client certificate, in front of ser2net's radio.
  TlsFront front(TlsFront::Mode::RequireClient, certs.server, innerPort, certs.ca);
  const std::string mutual = "tcp+tls://127.0.0.1:" + std::to_string(front.Port());
  const ProgramResult without = Cli({"-p", mutual, "--ca", certs.ca, "get", "channel"});
  EXPECT_EQ(without.exitCode, 4);
  EXPECT_NE(without.err.find("asks for a client certificate"), std::string::npos) << without.err;
  const ProgramResult with = Cli({"-p", mutual, "--ca", certs.ca, "--cert", certs.client.cert,
                                  "--key", certs.client.key, "get", "channel"});
  EXPECT_EQ(with.out, "3\n") << with.err;
  // ser2net drops the connection without a word after TLS 1.3's handshake.
  const std::string authUrl = "rfc2217+tls://127.0.0.1:" + std::to_string(authPort);
  const ProgramResult noCertificate =
      Cli({"-p", authUrl, "--ca", certs.ca, "-b", "38400", "get", "channel"});
  EXPECT_EQ(noCertificate.exitCode, 4);
  EXPECT_NE(noCertificate.err.find("it may require a client certificate (--cert/--key)"),
            std::string::npos)
      << noCertificate.err;
  const ProgramResult authenticated =
      Cli({"-p", authUrl, "--ca", certs.ca, "--cert", certs.client.cert, "--key", certs.client.key,
           "-b", "38400", "get", "channel"});
  EXPECT_EQ(authenticated.out, "4\n") << authenticated.err;

  // The server stops: a TLS port is gone as any network port is.
  server.Signal(SIGTERM);
  ASSERT_TRUE(server.Wait(10000));
  const ProgramResult gone = Cli({"-p", url, "--ca", certs.ca, "get", "channel"});
  EXPECT_EQ(gone.exitCode, 4);
  EXPECT_NE(gone.err.find("Connection refused"), std::string::npos) << gone.err;
}
