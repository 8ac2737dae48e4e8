// provision: one radio after another on a bench, each with a report line; several stations
// (one per -p) at once, each a thread with its own client.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform.hpp"
#include "serial/ports.hpp"
#include "session.hpp"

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

std::string UnitSummary(int code, const std::string& error) {
  return code == kDone ? "ok" : std::string(ResultWord(code)) + " at " + error;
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

Session::UnitResult Session::Unit(const CheckedTable& table, const std::vector<Setting>& settings,
                                  std::optional<serial::LineSettings>& lastFound) {
  const auto started = std::chrono::system_clock::now();
  const auto unitStart = Clock::now();
  Json line = Json::MakeObject({{"time", UtcText(started, false)},
                                {"port", o_.port},
                                {"station", o_.port},
                                {"device", device_},
                                {"usb", UsbOf(device_)},
                                {"started", UtcText(started, true)}});
  Json steps = Json(Json::Array{});
  int code = kDone;
  std::string error;
  std::string stepName = "detect";
  auto stepStart = Clock::now();
  std::vector<int> written;
  const auto channelsWritten = [&] {
    Json list = Json(Json::Array{});
    for (int n : written) list.Push(n);
    return list;
  };
  const auto endStep = [&](Json step) {
    steps.Push(step.Set("ms", MsSince(stepStart)));
    stepStart = Clock::now();
  };
  const auto beginStep = [&](std::string name) {
    stepName = std::move(name);
    Step(stepName);
  };
  try {
    beginStep("detect");
    const auto found = ScanForRadio(lastFound.value_or(GivenLine()));
    ProgressDone();
    if (!found) {
      const std::string skipped = ScanSkipped();
      throw radio::NoAnswer(Client().Traits().setsLineSettings
                                ? "no radio answered at any of the " +
                                      std::to_string(protocol::kScanSteps) + " line settings" +
                                      (skipped.empty() ? "" : " (" + skipped + ")")
                                : "no radio answered at the server's line settings (given as -b " +
                                      std::to_string(o_.baud) + " --parity " +
                                      radio::kParityNames[static_cast<size_t>(o_.parity)] + ")");
    }
    lastFound = found;
    line.Set("baud", serial::BaudValue(found->baud))
        .Set("parity",
             radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(found->parity))]);
    endStep(Json::MakeObject({{"step", "detect"}, {"result", ResultWord(kDone)}}));
    for (const Setting& s : settings) {
      beginStep("set " + s.Text());
      s.Apply(Client());
      if (s.key == "serial-rate") lastFound = Client().Settings();
      endStep(Json::MakeObject({{"step", stepName}, {"result", ResultWord(kDone)}}));
    }
    beginStep("write");
    WriteAll(table, written);
    endStep(Json::MakeObject({{"step", "write"},
                              {"result", ResultWord(kDone)},
                              {"channels_written", channelsWritten()}}));
    beginStep("verify");
    int verified = 0;
    Json mismatches = VerifyAll(table, verified);
    const bool same = verified == ChannelTable::kChannels;
    endStep(Json::MakeObject({{"step", "verify"},
                              {"result", ResultWord(same ? kDone : kDifferences)},
                              {"verified", verified},
                              {"mismatches", mismatches}}));
    if (!same) {
      code = kDifferences;
      error = std::to_string(ChannelTable::kChannels - verified) + " channels read back otherwise";
    }
  } catch (const radio::Cancelled&) {
    code = kInterrupted;
    error = "interrupted";
  } catch (...) {
    RadioFailure f = CurrentRadioFailure();
    code = f.code;
    error = std::move(f.message);
  }
  ProgressDone();
  if (code != kDone && code != kDifferences) {
    Json failed = Json::MakeObject({{"step", stepName}, {"result", ResultWord(code)}});
    if (stepName == "write") failed.Set("channels_written", channelsWritten());
    endStep(failed);
  }
  line.Set("steps", steps)
      .Set("result", ResultWord(code))
      .Set("error", error.empty() ? Json() : Json(error))
      .Set("ended", UtcText(std::chrono::system_clock::now(), true))
      .Set("ms", MsSince(unitStart))
      .Set("tool_version", RADIOSET_VERSION);
  if (code == kInterrupted)
    error = stepName;
  else if (code != kDone)
    error = stepName + ": " + error;
  return {line, code, error};
}

void Session::StopIfUnrecorded() {
  if (const std::string why = report_->Failure(); !why.empty()) throw Refused(why);
}

bool Session::RadioGone(const serial::LineSettings& at) {
  // The port stays open between looks, so a radio that is swapped at once still shows as a
  // hang-up of the old device.
  try {
    if (!Client().IsOpen()) Client().Open(at);
    if (Client().Probe(ScanMarginMs())) return false;
  } catch (const serial::CommError&) {
  } catch (const radio::PortLost&) {
  }
  Client().Close();
  return true;
}

Session::ProvisionPlan Session::PlanProvision() {
  Need(1);
  ProvisionPlan plan{LoadTable(o_.args[0]), {}};
  for (const std::string& kv : o_.sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) throw UsageError("--set takes KEY=VALUE, not '" + kv + "'");
    std::vector<std::string> values;
    std::stringstream rest(kv.substr(eq + 1));
    for (std::string v; std::getline(rest, v, ',');) values.push_back(v);
    plan.settings.push_back(ParseSetting(kv.substr(0, eq), values));
  }
  RefuseLineChanges(plan.settings);
  return plan;
}

int Session::RunUnits(const ProvisionPlan& plan) {
  Client();  // the port is named and known before the first unit
  int units = 0, good = 0, last = kDone;
  std::optional<serial::LineSettings> lastFound;
  try {
    for (;;) {
      auto [line, code, error] = Unit(plan.table, plan.settings, lastFound);
      if (code != kInterrupted) {
        ++units;
        if (code == kDone) ++good;
        last = code;
      }
      // On the disk before the unit counts as done; a unit whose line cannot be kept is still
      // shown and counted, marked so, and no new unit starts (a bench that cannot record stops).
      const std::string notRecorded = report_->Append(line);
      if (!notRecorded.empty()) line.Set("recorded", false);
      const std::string text = "unit " + std::to_string(units + (code == kInterrupted)) + ": " +
                               UnitSummary(code, error) +
                               (notRecorded.empty() ? "" : " (not recorded)") + "\n";
      if (station_)
        station_->board->UnitDone(station_->index, line, text, code, error);
      else
        Emit(line, text);
      if (code == kInterrupted) throw radio::Cancelled();
      StopIfUnrecorded();
      if (!o_.loop) return code;
      // Wait for this radio to go, then for the next one to answer.
      const serial::LineSettings at = lastFound.value_or(GivenLine());
      Step("waiting for the radio to go");
      Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
               " ok); swap the radio");
      while (!RadioGone(at)) {
        StopIfUnrecorded();
        Client().Pause(kLoopPollMs);
      }
      Step("waiting for the next radio");
      for (;;) {
        Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
                 " ok); waiting for the next radio");
        StopIfUnrecorded();
        Client().Pause(kLoopPollMs);
        try {
          if (ScanForRadio(lastFound.value_or(GivenLine()))) break;
        } catch (const serial::CommError&) {
        } catch (const radio::PortLost&) {
        }
        if (client_) client_->Close();
      }
    }
  } catch (const radio::Cancelled&) {
    ProgressDone();
    if (!o_.loop) throw;
    if (!o_.quiet && !station_)
      err_ << "radioset-cli: stopped after " << units << " units (" << good << " ok)\n";
    return units == good ? kDone : last;
  }
}

int Session::Provision() {
  const ProvisionPlan plan = PlanProvision();
  if (o_.ports.size() > 1) return ProvisionStations(plan);
  ReportWriter report(o_.report);  // a report that cannot be kept refuses the run
  report_ = &report;
  return RunUnits(plan);
}

int Session::ProvisionStations(const ProvisionPlan& plan) {
  // The same port twice, under two names too, would have two stations fight over one radio.
  std::map<std::string, std::string> seen;
  const std::vector<serial::PortEntry>& ports = PortList();
  for (const std::string& port : o_.ports) {
    std::string device = serial::ResolvePort(ports, port);
    std::error_code ec;
    if (const auto real = std::filesystem::canonical(device, ec); !ec) device = real.string();
    const auto [it, fresh] = seen.emplace(device, port);
    if (!fresh)
      throw UsageError("the port " + device + " is given twice (-p " + it->second + " and -p " +
                       port + ")");
  }
  ReportWriter report(o_.report);
  StationBoard board(out_, err_, o_.ports,
                     {env_.errIsTerminal, o_.quiet, o_.json, env_.terminalColumns});
  std::vector<std::thread> stations;
  for (size_t i = 0; i < o_.ports.size(); ++i) {
    stations.emplace_back([&, i] {
      Options mine = o_;
      mine.port = o_.ports[i];
      mine.ports = {mine.port};
      Session station(env_, std::move(mine));
      station.station_ = StationLink{static_cast<int>(i), &board};
      station.report_ = &report;
      station.ports_ = ports;  // listed once: its warnings are said once, before the board
      try {
        station.RunUnits(plan);
      } catch (const radio::Cancelled&) {
      } catch (const Refused&) {  // the report could not be kept: said once, at the end
        board.Step(static_cast<int>(i), "stopped: the report cannot be written");
      } catch (const std::exception& e) {
        board.StationFailed(static_cast<int>(i), e.what());
      }
    });
  }
  for (std::thread& t : stations) t.join();
  board.Finish();
  if (const std::string why = report.Failure(); !why.empty()) throw Refused(why);
  bool failed = false, interrupted = false;
  for (const StationTally& t : board.Tallies()) {
    failed = failed || t.failed > 0 || (t.units == 0 && t.interrupted == 0 && t.lastCode != kDone);
    interrupted = interrupted || t.interrupted > 0;
  }
  if (failed) return kStationsFailed;
  return interrupted && !o_.loop ? kInterrupted : kDone;
}

}  // namespace cli
