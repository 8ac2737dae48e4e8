#pragma once
// One run of radioset-cli: the client on the chosen port, the output, and the commands. The
// commands live by subject: commands.cpp (ports, detect, get, set, tests, trims, over-the-air
// change), table.cpp (read, write, verify, compare), provision.cpp (the bench loop).
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "frequencies/channel_table.hpp"
#include "json.hpp"
#include "labels.hpp"
#include "options.hpp"
#include "radio/client.hpp"
#include "records/store.hpp"
#include "serial/errors.hpp"
#include "stations.hpp"

namespace cli {

using Clock = std::chrono::steady_clock;
using frequencies::ChannelTable;

// The table file with every entry checked and converted, or the list of what is wrong.
struct CheckedTable {
  ChannelTable texts;
  std::array<std::array<uint8_t, 8>, ChannelTable::kChannels> bytes{};
  std::string path;    // the file as given
  std::string sha256;  // of its bytes as read
};

// The eight frequency bytes of each channel, as the radio answered them.
using RadioTable = std::array<std::array<uint8_t, 8>, ChannelTable::kChannels>;

// Refused (with every bad entry) unless the file is read whole and every entry can be written.
// consequence: what the refusal says of the radio ("nothing was sent", "nothing was compared").
CheckedTable LoadTable(const std::string& file,
                       const std::string& consequence = "nothing was sent");
// Why a table or profile file cannot be read ("t.ini: no such file"), or "" for a file read.
std::string LoadRefusal(const std::string& file, frequencies::IniLoad load);
// The SHA-256 of a file's bytes, as a report names the file a unit got.
std::string FileSha256(const std::string& file);
// Converts every entry of t.texts into t.bytes; the entries refused ("\n  channel 7 rx: ...").
std::string CheckEntries(CheckedTable& t);
// A field where the radio's table and the file differ.
struct Difference {
  int channel;
  bool transmit;
  std::string radio;
  std::string file;
};
std::vector<Difference> Compare(const RadioTable& radio, const CheckedTable& file);
// Each difference as diff-table says it: a JSON item and a line of text.
void AddDifferences(const std::vector<Difference>& found, Json& differences, std::string& text);

// A profile with every section, key, value and channel checked: its table and its settings, in
// the order they are sent (the radio's serial settings last).
struct CheckedProfile {
  CheckedTable table;
  std::vector<Setting> settings;
};
CheckedProfile LoadProfile(const std::string& file,
                           const std::string& consequence = "nothing was sent");
// In the order a profile sends them: the radio's serial settings last.
void SortForSending(std::vector<Setting>& settings);

// "433.92500" of the transmit or receive half of a channel's eight bytes.
std::string FrequencyText(const std::array<uint8_t, 8>& bytes, bool transmit);
int64_t MsSince(Clock::time_point start);
// What a failed open means, in words: the device, the system's reason, and what to do.
std::string OpenFailure(const serial::CommError& e);
// Inside a catch block: the exit status and message of the radio or port error being handled
// (no answer, an unusable answer, a lost port, a port that would not open); anything else is
// thrown on.
struct RadioFailure {
  int code;
  std::string message;
  std::string_view network = {};  // the network port's failure by name, when it is one
};
RadioFailure CurrentRadioFailure();

// What provision checks before anything is sent: the table and the settings.
struct ProvisionPlan {
  CheckedTable table;
  std::vector<Setting> settings;
  // From a profile: the report names it as the profile, and the radio's serial settings are
  // sent after the table has been verified.
  bool profile = false;
};

// One station of several: its row on the board, the one report, the one listing of ports.
struct StationSeat {
  int index = 0;
  StationBoard* board = nullptr;
  ReportWriter* report = nullptr;
  std::vector<serial::PortEntry> ports;
  records::Store* store = nullptr;  // --records
  LabelDesk* labels = nullptr;      // --label ask
};

// The records' store a provisioning run names (--records), opened before anything is sent
// (null without --records). Throws Refused for a store that cannot be kept.
std::unique_ptr<records::Store> OpenRecords(const Options& o, const Environment& env);
// The labels' desk of a run (null without --label ask).
std::unique_ptr<LabelDesk> OpenLabels(const Options& o, const Environment& env, int stations,
                                      std::function<void(const std::string&)> notice);
// The name a script reads a failure's exit code by ("no-answer").
const char* FailureKindOf(int code);

// One run on one port: the client, its commands, and (for provision) its units.
class UnitRecord;  // a unit's report line and record as its steps go (provision.cpp)

class Session {
 public:
  Session(const Environment& env, Options options)
      : env_(env), o_(std::move(options)), out_(*env.out), err_(*env.err) {}
  // One station's session: its own port and client, the bench's board, report and port list.
  Session(const Environment& env, Options options, StationSeat seat)
      : env_(env),
        o_(std::move(options)),
        out_(*env.out),
        err_(*env.err),
        station_(StationLink{seat.index, seat.board}),
        report_(seat.report),
        ports_(std::move(seat.ports)),
        store_(seat.store),
        labels_(seat.labels) {}

  int Dispatch();

  // The commands, each run by the table of commands.
  int Ports();
  int Detect();
  int Get();
  int Set();
  int ReadTable();
  int WriteTable();
  int DiffTable();
  int ReadProfile();
  int WriteProfile();
  // Reads a written profile back: its values and channels (kDifferences when one differs).
  int VerifyProfile(const CheckedProfile& profile, Json& result, std::string& text);
  int DiffProfile();
  int Test();
  // The receive test's RSSI values until the duration ends or Ctrl-C (true: interrupted).
  bool StreamRssi(radio::Client& c, Json& result);
  int Trim();
  int AirChange();
  int Provision();
  int Records();
  int RecordsSummary(records::Store& store);

  // The units of one port: one, or with --loop one per radio until Ctrl-C. A unit cut short is
  // reported and ends the run; without --loop Cancelled is thrown on. The exit code of one port.
  int RunUnits(const ProvisionPlan& plan);

 private:
  // The client on the chosen port, not yet open.
  radio::Client& Client();
  // The port list, listed once a run (its warnings said once); stations share their parent's.
  const std::vector<serial::PortEntry>& PortList() {
    if (!ports_) ports_ = env_.listPorts();
    return *ports_;
  }
  radio::Client& OpenClient() {
    radio::Client& c = Client();
    c.Open(GivenLine());
    return c;
  }
  serial::LineSettings GivenLine() const {
    serial::LineSettings line = radio::LineOf(o_.baud, o_.parity);
    line.byteSize = static_cast<uint8_t>(o_.dataBits);
    line.stopBits =
        o_.stopBits == 2 ? serial::TStopBits::sbTwoStopBit : serial::TStopBits::sbOneStopBit;
    return line;
  }
  // How long a scan step waits beyond its line time on this port.
  int ScanMarginMs();
  // Refuses, before anything is sent, a change of the radio's serial settings on a port that
  // keeps its server's line settings: the radio would switch and the port would not follow.
  // givenLineHeld: a setting that names the given line is none (a profile's, on a port whose
  // server keeps that line).
  void RefuseLineChanges(const std::vector<Setting>& settings, bool givenLineHeld = false);
  // Whether a setting of the radio's serial settings names the line the port is given (-b,
  // --parity): a profile's, which needs no change there.
  bool IsGivenLine(const Setting& s) const;
  // The line settings a server refused during the last scan ("odd", "38400"), each once.
  std::vector<std::string> scanRefused_;
  // "the server could not set odd, even: those steps were skipped", or "".
  std::string ScanSkipped() const;
  void Progress(const std::string& text) {
    if (station_)
      station_->board->Progress(station_->index, text);
    else if (env_.errIsTerminal && !o_.quiet)
      err_ << "\r\x1b[K" << text << std::flush;
  }
  void ProgressDone() {
    if (!station_ && env_.errIsTerminal && !o_.quiet) err_ << "\r\x1b[K" << std::flush;
  }
  // A new step of a provisioning unit or loop (a plain line per step for a station).
  void Step(const std::string& name) {
    if (station_) station_->board->Step(station_->index, name);
  }
  void Emit(const Json& json, const std::string& text) {
    if (o_.json)
      out_ << json.Dump() << "\n";
    else
      out_ << text;
    out_.flush();
  }
  void Need(size_t count) const {
    if (o_.args.size() != count)
      throw UsageError(o_.command + " takes " + std::to_string(count) + " argument" +
                       (count == 1 ? "" : "s") + " (see radioset-cli " + o_.command + " --help)");
  }
  void Trace(const radio::TraceEntry& e);

  // The radio's 32 channels, read one by one with progress ("reading channel 5/32").
  RadioTable ReadAll(const std::string& verb);
  // Writes every channel, noting each one the radio took.
  void WriteAll(const CheckedTable& table, std::vector<int>& written);
  // Reads every channel back; the channels that differ from the table.
  Json VerifyAll(const CheckedTable& table, int& verified);
  std::optional<serial::LineSettings> ScanForRadio(const serial::LineSettings& first);
  // One provisioning unit: its report line, its exit code, and the step and reason of a unit
  // that did not pass ("write: the port was lost", "verify: 2 channels ...").
  struct UnitResult {
    Json line;
    int code;
    std::string said;
    bool already = false;  // the radio held the table and the settings: no new unit
    records::Unit record;  // what the records keep of it
  };
  // Whether the radio holds the table: reads channels until the first that differs.
  bool TableHeld(const CheckedTable& table);
  // Whether the radio holds every setting and the table: the first that differs ends the look.
  bool RadioHolds(const CheckedTable& table, const std::vector<Setting>& settings,
                  const serial::LineSettings& found);
  UnitResult Unit(const ProvisionPlan& plan, std::optional<serial::LineSettings>& lastFound);
  // A unit's parts: its record begun; a step begun; the unit ended with its result; its label
  // scanned and checked against the records (the words of a label that passed already); the
  // settings, the table and its verification (the unit's code).
  UnitRecord NewUnit(const ProvisionPlan& plan);
  void UnitStep(UnitRecord& unit, std::string name);
  UnitResult UnitEnded(UnitRecord& unit, int code, const std::string& reason, const char* word,
                       const std::string& said, bool already);
  std::optional<std::string> UnitLabel(UnitRecord& unit);
  int UnitWrite(const ProvisionPlan& plan, UnitRecord& unit,
                std::optional<serial::LineSettings>& lastFound, std::vector<int>& written,
                std::string& reason);
  // What the radio reports of a setting now (its serial settings: those it answers at), or
  // nothing where a radio cannot be asked (mode, frame head).
  std::optional<Setting> ReadSetting(const std::string& key);
  bool RadioGone(const serial::LineSettings& at);
  // The units of a provisioning run so far.
  struct Tally {
    int units = 0, good = 0, already = 0, last = 0;
    bool cutShort = false;  // a unit was cut short: a radio half written
    void Count(const UnitResult& unit);
    std::string Done() const;  // "units done: 3 (2 ok, 1 already provisioned)"
  };
  // Records a unit's line in the report and shows it (on the board of several stations).
  void ShowUnit(UnitResult& unit, const Tally& tally);
  // --loop: waits for this radio to go, then for the next one to answer.
  void AwaitNextRadio(const Tally& tally, const std::optional<serial::LineSettings>& lastFound);
  // What to try after a radio gave no answer, on its own line(s).
  std::string WhatToTry();
  // Why a detect found no radio on this port.
  std::string NoRadioFound();
  // What a station waits for when its port does not open: the port back, or a device at all.
  std::string WaitingForPort(const serial::CommError& e, bool wasThere);
  // Throws Refused once the report cannot be kept: no new unit starts.
  void StopIfUnrecorded();
  ProvisionPlan PlanProvision();

  // Set when this session is one station of several.
  struct StationLink {
    int index;
    StationBoard* board;
  };
  const Environment& env_;
  Options o_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<StationLink> station_;
  ReportWriter* report_ = nullptr;
  std::optional<std::vector<serial::PortEntry>> ports_;
  std::string device_;
  std::unique_ptr<radio::Client> client_;
  records::Store* store_ = nullptr;
  LabelDesk* labels_ = nullptr;
  // What the records said once ("the server is away: …"), for the run's end.
  std::string recordsNotice_;
  // Says a notice of the records or the labels: on the station's row, or on standard error.
  void Notice(const std::string& text);
};

}  // namespace cli
