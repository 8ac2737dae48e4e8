// provision: one radio after another on a bench, each with a report line; several stations
// (one per -p) at once, each a thread with its own client.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform.hpp"
#include "serial/diagnosis.hpp"
#include "serial/ports.hpp"
#include "session.hpp"
#include "station_run.hpp"

namespace cli {
namespace {

constexpr int kLoopPollMs = 300;

std::string UtcText(std::chrono::system_clock::time_point when, bool withMs) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm utc = platform::Utc(seconds);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text = b;
  if (withMs) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::snprintf(b, sizeof b, ".%03d", static_cast<int>(ms));
    text += b;
  }
  return text + "Z";
}

// The word of a unit's or a step's result in the report.
const char* ResultWord(int code) {
  return code == kDone          ? "ok"
         : code == kDifferences ? "mismatch"
         : code == kInterrupted ? "interrupted"
                                : "failed";
}

std::string UnitSummary(int code, const std::string& said) {
  return code == kDone ? "ok" : std::string(ResultWord(code)) + " at " + said;
}

// What sysfs knows of the USB adapter behind a device, or null.
Json UsbOf(const std::string& device) {
  const std::optional<serial::UsbIdentity> usb = serial::UsbIdentityOf(device);
  if (!usb) return Json();
  return Json::MakeObject({{"vid", usb->vid},
                           {"pid", usb->pid},
                           {"serial", usb->serial.empty() ? Json() : Json(usb->serial)},
                           {"by_path", usb->byPath.empty() ? Json() : Json(usb->byPath)}});
}

}  // namespace

// A unit's report line as its steps go: each step with its result and its time; and what the
// records keep of the unit, filled in as its report line is.
class UnitRecord {
 public:
  explicit UnitRecord(Json line) : line_(std::move(line)) {}
  records::Unit kept;
  const std::string& step() const { return step_; }
  void Begin(std::string name) {
    step_ = std::move(name);
    stepStart_ = Clock::now();
  }
  // The step as it ended: its result word and what else it says.
  void End(int code, std::initializer_list<std::pair<const std::string, Json>> more = {}) {
    Json step = Json::MakeObject({{"step", step_}, {"result", ResultWord(code)}});
    for (const auto& [key, value] : more) step.Set(key, value);
    steps_.Push(step.Set("ms", MsSince(stepStart_)));
  }
  Json& line() { return line_; }
  // The whole line: the steps, the unit's result, why it did not pass, its times.
  Json Finished(int code, const std::string& reason, const char* word = nullptr) {
    ended_ = UtcText(std::chrono::system_clock::now(), true);
    ms_ = MsSince(start_);
    return line_.Set("steps", steps_)
        .Set("result", word != nullptr ? word : ResultWord(code))
        .Set("error", reason.empty() ? Json() : Json(reason))
        .Set("ended", ended_)
        .Set("ms", ms_)
        .Set("tool_version", RADIOSET_VERSION);
  }
  const std::string& ended() const { return ended_; }
  int64_t ms() const { return ms_; }

 private:
  Json line_;
  Json steps_ = Json(Json::Array{});
  std::string step_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point stepStart_ = Clock::now();
  std::string ended_;
  int64_t ms_ = 0;
};

namespace {

// The settings a unit applies, as set reports each.
Json SettingsJson(const std::vector<Setting>& settings) {
  Json all = Json::MakeObject({});
  for (const Setting& s : settings) s.AddTo(all);
  return all;
}

Json ChannelList(const std::vector<int>& channels) {
  Json list = Json(Json::Array{});
  for (int n : channels) list.Push(n);
  return list;
}

}  // namespace

std::string Session::NoRadioFound() {
  if (!Client().Traits().setsLineSettings)
    return "no radio answered at the server's line settings (given as -b " +
           std::to_string(o_.baud) + " --parity " +
           radio::kParityNames[static_cast<size_t>(o_.parity)] + ")";
  const std::string skipped = ScanSkipped();
  return "no radio answered at any of the " + std::to_string(protocol::kScanSteps) +
         " line settings" + (skipped.empty() ? "" : " (" + skipped + ")") +
         (o_.timeoutGiven ? std::string()
                          : "; a radio that answers slowly or pauses within its answer may need "
                            "more time a step: --timeout MS (the quick pass waits " +
                                std::to_string(ScanMarginMs()) + " ms)");
}

bool Session::RadioHolds(const CheckedTable& table, const std::vector<Setting>& settings,
                         const serial::LineSettings& found) {
  for (const Setting& s : settings) {
    if (!s.Holds(Client(), found).value_or(false)) return false;
  }
  return TableHeld(table);
}

UnitRecord Session::NewUnit(const ProvisionPlan& plan) {
  const CheckedTable& table = plan.table;
  const auto started = std::chrono::system_clock::now();
  UnitRecord unit(
      Json::MakeObject({{"time", UtcText(started, false)},
                        {"port", o_.port},
                        {"station", o_.port},
                        {"device", device_},
                        {"usb", UsbOf(device_)},
                        {"started", UtcText(started, true)},
                        {plan.profile ? "profile" : "table",
                         Json::MakeObject({{"file", table.path}, {"sha256", table.sha256}})},
                        {"settings", SettingsJson(plan.settings)}}));
  records::Unit& kept = unit.kept;
  kept.unitId = records::NewUnitId();
  kept.bench = o_.bench.value_or(env_.hostName);
  kept.station = o_.port;
  kept.device = device_;
  const Json usb = UsbOf(device_);
  kept.usb = usb.Dump() == "null" ? std::string() : usb.Dump();
  kept.started = UtcText(started, true);
  kept.fileKind = plan.profile ? "profile" : "table";
  kept.file = table.path;
  kept.sha256 = table.sha256;
  kept.settings = SettingsJson(plan.settings).Dump();
  kept.toolVersion = RADIOSET_VERSION;
  if (store_) unit.line().Set("unit_id", kept.unitId).Set("bench", kept.bench);
  return unit;
}

void Session::UnitStep(UnitRecord& unit, std::string name) {
  unit.Begin(std::move(name));
  Step(unit.step());
}

Session::UnitResult Session::UnitEnded(UnitRecord& unit, int code, const std::string& reason,
                                       const char* word, const std::string& said, bool already) {
  UnitResult done{unit.Finished(code, reason, word), code, said, already, {}};
  records::Unit& kept = unit.kept;
  kept.ended = unit.ended();
  kept.ms = unit.ms();
  kept.result = word != nullptr ? word : ResultWord(code);
  kept.failureKind = code == kDone ? std::string() : FailureKindOf(code);
  kept.failure = reason.empty() && already ? said : reason;
  done.record = std::move(kept);
  return done;
}

std::optional<std::string> Session::UnitLabel(UnitRecord& unit) {
  records::Unit& kept = unit.kept;
  if (labels_) {
    UnitStep(unit, "label");
    const int seat = station_ ? station_->index : 0;
    Step("scan the label of station " + std::to_string(seat + 1) + " (" + o_.port + ")");
    Progress("scan the label of the radio on " + o_.port);
    kept.label = labels_->Await(seat, env_.cancel);
    ProgressDone();
    unit.line().Set("label", kept.label);
    unit.End(kDone);
  }
  if (!store_ || kept.label.empty()) return std::nullopt;
  UnitStep(unit, "label check");
  const records::Claim claim = store_->ClaimLabel(kept.label, kept, o_.again);
  if (claim.kind == records::Claim::Kind::Held && claim.holder.passed) {
    unit.End(kDone, {{"held_by", claim.holder.bench}, {"passed", claim.holder.when}});
    ProgressDone();
    return "already provisioned (" + claim.holder.bench + ", " + claim.holder.when + ")";
  }
  if (claim.kind == records::Claim::Kind::Held)
    throw Refused("label " + kept.label + " is being provisioned on bench " + claim.holder.bench +
                  " (" + claim.holder.station + ") since " + claim.holder.when +
                  "; nothing was written (--again takes it)");
  if (claim.kind == records::Claim::Kind::Unchecked) {
    if (o_.labelStrict)
      throw Refused("the label cannot be checked: " + claim.reason +
                    "; nothing was written (--label-check strict)");
    kept.labelChecked = false;
    unit.line().Set("label_checked", false);
    Notice("labels are not checked: " + claim.reason);
  }
  unit.End(kDone);
  return std::nullopt;
}

int Session::UnitWrite(const ProvisionPlan& plan, UnitRecord& unit,
                       std::optional<serial::LineSettings>& lastFound, std::vector<int>& written,
                       std::string& reason) {
  // A profile's serial settings go last, once the rest is verified at the line the radio was
  // found at; given with --set beside a table file, each setting goes in its turn.
  const auto apply = [&](bool line) {
    for (const Setting& s : plan.settings) {
      if (plan.profile && s.ChangesLine() != line) continue;
      if (plan.profile && line && s.Holds(Client(), Client().Settings()).value_or(false))
        continue;  // the radio answers there already
      UnitStep(unit, "set " + s.Text());
      s.Apply(Client());
      if (s.ChangesLine()) lastFound = Client().Settings();
      unit.End(kDone);
    }
  };
  apply(false);
  UnitStep(unit, "write");
  WriteAll(plan.table, written);
  unit.End(kDone, {{"channels_written", ChannelList(written)}});
  UnitStep(unit, "verify");
  int verified = 0;
  Json mismatches = VerifyAll(plan.table, verified);
  const int code = verified == ChannelTable::kChannels ? kDone : kDifferences;
  unit.End(code, {{"verified", verified}, {"mismatches", mismatches}});
  if (code == kDifferences)
    reason = std::to_string(ChannelTable::kChannels - verified) + " channels read back otherwise";
  else if (plan.profile)
    apply(true);
  return code;
}

Session::UnitResult Session::Unit(const ProvisionPlan& plan,
                                  std::optional<serial::LineSettings>& lastFound) {
  UnitRecord unit = NewUnit(plan);
  std::vector<int> written;
  int code = kDone;
  std::string reason;  // why the unit did not pass, in the words of its failure
  try {
    UnitStep(unit, "detect");
    const auto found = ScanForRadio(lastFound.value_or(GivenLine()));
    ProgressDone();
    if (!found) throw radio::NoAnswer(NoRadioFound());
    lastFound = found;
    unit.line()
        .Set("baud", serial::BaudValue(found->baud))
        .Set("parity", std::string(serial::ParityName(found->parity)));
    unit.End(kDone);
    // The unit's label, before anything is written to its radio, and whether the records know
    // it already: a label that passed is no new unit, one under way on another bench is not
    // taken.
    if (const std::optional<std::string> held = UnitLabel(unit))
      return UnitEnded(unit, kDone, {}, "already provisioned", *held, true);
    // A radio that holds the table and every setting already (a server restarted, a radio
    // plugged back) is no new unit: nothing is written. The first channel that differs ends the
    // look, so a new radio costs one read.
    UnitStep(unit, "check");
    const bool held = RadioHolds(plan.table, plan.settings, *found);
    unit.End(kDone, {{"held", held}});
    if (held) {
      ProgressDone();
      return UnitEnded(unit, kDone, {}, "already provisioned", std::string(), true);
    }
    code = UnitWrite(plan, unit, lastFound, written, reason);
  } catch (const radio::Cancelled&) {
    code = kInterrupted;
    reason = "interrupted";
  } catch (const Refused& e) {  // a label another bench has, or that cannot be checked
    code = kRefused;
    reason = e.what();
  } catch (const records::RecordsError& e) {
    code = kRefused;
    reason = e.what();
  } catch (...) {
    RadioFailure f = CurrentRadioFailure();
    code = f.code;
    reason = std::move(f.message);
  }
  ProgressDone();
  if (code != kDone && code != kDifferences) {
    if (unit.step() == "write")
      unit.End(code, {{"channels_written", ChannelList(written)}});
    else
      unit.End(code);
  }
  // The board's and the summary's words: the step, and why.
  const std::string said = code == kDone          ? std::string()
                           : code == kInterrupted ? unit.step()
                                                  : unit.step() + ": " + reason;
  return UnitEnded(unit, code, reason, nullptr, said, false);
}

std::string Session::WaitingForPort(const serial::CommError& e, bool wasThere) {
  const serial::PortDiagnosis d = serial::Diagnose(e);
  if (d.gone)
    return wasThere ? "port gone; waiting for it to come back" : "no such device: " + device_;
  const std::string why = d.said.empty() ? e.what() : d.reason();
  return "the port does not open (" + why.substr(0, why.find('\n')) + ")";
}

void Session::StopIfUnrecorded() {
  if (const std::string why = report_->Failure(); !why.empty()) throw Refused(why);
}

bool Session::RadioGone(const serial::LineSettings& at) {
  // The port stays open between looks, so a radio that is swapped at once still shows as a
  // hang-up of the old device. A radio that is there answers one of a look's attempts, however
  // slow or lossy (the one that just failed its unit among them): it is gone only when several
  // looks in a row, each with every attempt of an exchange, hear nothing.
  constexpr int kSilentLooks = 3;
  try {
    for (int look = 0; look < kSilentLooks; ++look) {
      if (look > 0) Client().Pause(kLoopPollMs);
      if (!Client().IsOpen()) Client().Open(at);
      try {
        Client().Detect();
        return false;
      } catch (const radio::NoAnswer&) {
      }
    }
  } catch (const serial::CommError&) {
  } catch (const radio::PortLost&) {
  }
  Client().Close();
  return true;
}

ProvisionPlan Session::PlanProvision() {
  if (o_.profile && !o_.args.empty())
    throw UsageError("provision takes a table file or --profile FILE, not both");
  Need(o_.profile ? 0 : 1);
  std::vector<Setting> settings;
  for (const std::string& kv : o_.sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) throw UsageError("--set takes KEY=VALUE, not '" + kv + "'");
    Setting setting = ParseSetting(kv.substr(0, eq), protocol::SplitValues(kv.substr(eq + 1)));
    // One value per setting: a second would be sent after the first, and one of them is a slip.
    for (const Setting& earlier : settings)
      if (earlier.key == setting.key)
        throw UsageError("--set " + setting.key + " is given twice (" + earlier.Text() + ", " +
                         setting.Text() + "): give it once");
    settings.push_back(std::move(setting));
  }
  if (!o_.profile) {
    ProvisionPlan plan{LoadTable(o_.args[0]), std::move(settings)};
    RefuseLineChanges(plan.settings);
    return plan;
  }
  // A --set replaces the profile's value of that key (a channel per unit, say) in its place.
  CheckedProfile profile = LoadProfile(*o_.profile);
  for (Setting& given : settings) {
    const auto same = std::find_if(profile.settings.begin(), profile.settings.end(),
                                   [&](const Setting& s) { return s.key == given.key; });
    if (same != profile.settings.end())
      *same = std::move(given);
    else
      profile.settings.push_back(std::move(given));
  }
  SortForSending(profile.settings);
  ProvisionPlan plan{std::move(profile.table), std::move(profile.settings), true};
  RefuseLineChanges(plan.settings, true);
  return plan;
}

void Session::Tally::Count(const UnitResult& unit) {
  if (unit.already) {
    ++already;
  } else if (unit.code != kInterrupted) {
    ++units;
    if (unit.code == kDone) ++good;
    last = unit.code;
  }
}

std::string Session::Tally::Done() const {
  return "units done: " + std::to_string(units) + " (" + std::to_string(good) + " ok" +
         (already > 0 ? ", " + std::to_string(already) + " already provisioned" : "") + ")";
}

void Session::ShowUnit(UnitResult& unit, const Tally& tally) {
  // On the disk before the unit counts as done; a unit whose line cannot be kept is still
  // shown and counted, marked so, and no new unit starts (a bench that cannot record stops).
  std::string notRecorded = report_->Append(unit.line);
  if (store_ && notRecorded.empty()) {
    try {
      if (const std::string notice = store_->Record(unit.record); !notice.empty()) Notice(notice);
    } catch (const records::RecordsError& e) {
      notRecorded = e.what();
      report_->Stop(notRecorded);
    }
  }
  if (!notRecorded.empty()) unit.line.Set("recorded", false);
  const bool interrupted = unit.code == kInterrupted;
  const std::string text =
      (unit.already
           ? "radio " + (unit.said.empty() ? std::string("already provisioned") : unit.said) +
                 " (not counted)"
           : "unit " + std::to_string(tally.units + interrupted) + ": " +
                 UnitSummary(unit.code, unit.said)) +
      (notRecorded.empty() ? "" : " (not recorded)") + "\n";
  if (station_)
    station_->board->UnitDone(station_->index, unit.line, text, unit.code, unit.said, unit.already);
  else
    Emit(unit.line, text);
}

void Session::AwaitNextRadio(const Tally& tally,
                             const std::optional<serial::LineSettings>& lastFound) {
  const serial::LineSettings at = lastFound.value_or(GivenLine());
  Step("waiting for the radio to go");
  Progress(tally.Done() + "; swap the radio");
  while (!RadioGone(at)) {
    StopIfUnrecorded();
    Client().Pause(kLoopPollMs);
  }
  Step("waiting for the next radio");
  // What the station waits for, as the last look found it: a radio, or its port first.
  std::string waiting = "waiting for the next radio";
  for (;;) {
    Progress("units done: " + std::to_string(tally.units) + " (" + std::to_string(tally.good) +
             " ok); " + waiting);
    StopIfUnrecorded();
    Client().Pause(kLoopPollMs);
    try {
      if (ScanForRadio(at)) return;
      waiting = "waiting for the next radio";
    } catch (const serial::CommError& e) {
      waiting = WaitingForPort(e, lastFound.has_value());
    } catch (const radio::PortLost&) {
      waiting = "port gone; waiting for it to come back";
    }
    if (client_) client_->Close();
  }
}

int Session::RunUnits(const ProvisionPlan& plan) {
  Client();  // the port is named and known before the first unit
  Tally tally;
  tally.last = kDone;
  std::optional<serial::LineSettings> lastFound;
  try {
    for (;;) {
      UnitResult unit = Unit(plan, lastFound);
      tally.Count(unit);
      ShowUnit(unit, tally);
      if (unit.code == kInterrupted) {
        tally.cutShort = true;
        throw radio::Cancelled();
      }
      StopIfUnrecorded();
      if (!o_.loop) return unit.code;
      AwaitNextRadio(tally, lastFound);
    }
  } catch (const radio::Cancelled&) {
    ProgressDone();
    if (!o_.loop) throw;
    if (!o_.quiet && !station_)
      err_ << "radioset-cli: stopped after " << tally.units
           << (tally.units == 1 ? " unit (" : " units (") << tally.good << " ok"
           << (tally.cutShort ? ", 1 interrupted" : "")
           << (tally.already > 0 ? ", " + std::to_string(tally.already) + " already provisioned"
                                 : "")
           << ")\n";
    // Ctrl-C while waiting for the next radio ends a good run; one that cut a unit short does not.
    if (tally.cutShort) return kInterrupted;
    return tally.units == tally.good ? kDone : tally.last;
  }
}

void Session::Notice(const std::string& text) {
  if (text == recordsNotice_) return;  // said once
  recordsNotice_ = text;
  if (station_)
    station_->board->Notice(text, true);
  else if (!o_.quiet)
    err_ << "radioset-cli: " << text << "\n" << std::flush;
}

std::unique_ptr<records::Store> OpenRecords(const Options& o, const Environment& env) {
  if (!o.records) {
    if (o.again || o.bench || o.labelStrict)
      throw UsageError("--again, --bench and --label-check are for a run with --records");
    return nullptr;
  }
  const records::Places places{(std::filesystem::path(env.dataFolder) / "records.db").string(),
                               env.dataFolder,
                               [cancel = env.cancel] { return serial::WaitForCancel(cancel, 0); }};
  try {
    return records::Open(*o.records, places);
  } catch (const records::RecordsError& e) {
    throw Refused(std::string(e.what()) + "; nothing was sent");
  }
}

std::unique_ptr<LabelDesk> OpenLabels(const Options& o, const Environment& env, int stations,
                                      std::function<void(const std::string&)> notice) {
  if (!o.label) {
    if (o.labelPattern) throw UsageError("--label-pattern is for provision --label ask");
    return nullptr;
  }
  if (*o.label != "ask")
    throw UsageError("provision --label takes ask (each unit's label is asked for)");
  if (env.in == nullptr) throw UsageError("--label ask needs an input to read the labels from");
  return std::make_unique<LabelDesk>(*env.in, o.labelPattern, stations, std::move(notice));
}

int Session::Provision() {
  const ProvisionPlan plan = PlanProvision();
  const std::unique_ptr<records::Store> store = OpenRecords(o_, env_);
  if (o_.ports.size() > 1) return StationRun(env_, o_, PortList()).Run(plan, store.get());
  ReportWriter report(o_.report);  // a report that cannot be kept refuses the run
  report_ = &report;
  store_ = store.get();
  const std::unique_ptr<LabelDesk> labels =
      OpenLabels(o_, env_, 1, [this](const std::string& text) {
        if (!o_.quiet) err_ << "radioset-cli: " << text << "\n" << std::flush;
      });
  labels_ = labels.get();
  const int code = RunUnits(plan);
  if (!recordsNotice_.empty() && !o_.quiet)
    err_ << "radioset-cli: records: " << recordsNotice_ << "\n";
  return code;
}

}  // namespace cli
