// provision: one radio after another on a bench, each with a report line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include "session.hpp"

namespace cli {
namespace {

constexpr int kLoopPollMs = 300;

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  tm utc{};
  ::gmtime_r(&now, &utc);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return b;
}

std::string UnitSummary(int code, const std::string& error) {
  return code == kDone ? "ok" : (code == kDifferences ? "mismatch at " : "failed at ") + error;
}

}  // namespace

void Session::AppendReport(const Json& line) {
  if (!o_.report) return;
  const int fd =
      ::open(o_.report->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  const std::string text = line.Dump() + "\n";
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw Refused(*o_.report + ": cannot append the report (" + why + ")");
  }
  ::close(fd);
}

Session::UnitResult Session::Unit(const CheckedTable& table, const std::vector<Setting>& settings,
                                  std::optional<serial::LineSettings>& lastFound) {
  Json line = Json::MakeObject({{"time", UtcNow()}, {"port", o_.port}});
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
  try {
    const auto found = ScanForRadio(lastFound.value_or(GivenLine()));
    ProgressDone();
    if (!found) throw radio::NoAnswer("no radio answered at any of the 18 line settings");
    lastFound = found;
    line.Set("baud", serial::BaudValue(found->baud))
        .Set("parity",
             radio::kParityNames[static_cast<size_t>(radio::ParityItemOf(found->parity))]);
    endStep(Json::MakeObject({{"step", "detect"}, {"result", "ok"}}));
    for (const Setting& s : settings) {
      stepName = "set " + s.Text();
      s.Apply(Client());
      if (s.key == "serial-rate") lastFound = Client().Settings();
      endStep(Json::MakeObject({{"step", stepName}, {"result", "ok"}}));
    }
    stepName = "write";
    WriteAll(table, written);
    endStep(Json::MakeObject(
        {{"step", "write"}, {"result", "ok"}, {"channels_written", channelsWritten()}}));
    stepName = "verify";
    int verified = 0;
    Json mismatches = VerifyAll(table, verified);
    const bool same = verified == ChannelTable::kChannels;
    endStep(Json::MakeObject({{"step", "verify"},
                              {"result", same ? "ok" : "mismatch"},
                              {"verified", verified},
                              {"mismatches", mismatches}}));
    if (!same) {
      code = kDifferences;
      error = std::to_string(ChannelTable::kChannels - verified) + " channels read back otherwise";
    }
  } catch (const radio::Cancelled&) {
    throw;
  } catch (...) {
    RadioFailure f = CurrentRadioFailure();
    code = f.code;
    error = std::move(f.message);
  }
  ProgressDone();
  if (code != kDone && code != kDifferences) {
    Json failed = Json::MakeObject({{"step", stepName}, {"result", "failed"}});
    if (stepName == "write") failed.Set("channels_written", channelsWritten());
    endStep(failed);
  }
  line.Set("steps", steps)
      .Set("result", code == kDone          ? "ok"
                     : code == kDifferences ? "mismatch"
                                            : "failed")
      .Set("error", error.empty() ? Json() : Json(error));
  if (code != kDone) error = stepName + ": " + error;
  return {line, code, error};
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

int Session::Provision() {
  Need(1);
  const CheckedTable table = LoadTable(o_.args[0]);
  std::vector<Setting> settings;
  for (const std::string& kv : o_.sets) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) throw UsageError("--set takes KEY=VALUE, not '" + kv + "'");
    std::vector<std::string> values;
    std::stringstream rest(kv.substr(eq + 1));
    for (std::string v; std::getline(rest, v, ',');) values.push_back(v);
    settings.push_back(ParseSetting(kv.substr(0, eq), values));
  }
  if (o_.report) {  // a report that cannot be kept refuses the run before anything is sent
    const int fd =
        ::open(o_.report->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
      throw Refused(*o_.report + ": cannot append the report (" + std::strerror(errno) + ")");
    ::close(fd);
  }
  Client();  // the port is named and known before the first unit
  int units = 0, good = 0, last = kDone;
  std::optional<serial::LineSettings> lastFound;
  try {
    for (;;) {
      auto [line, code, error] = Unit(table, settings, lastFound);
      ++units;
      if (code == kDone) ++good;
      last = code;
      AppendReport(line);
      Emit(line, "unit " + std::to_string(units) + ": " + UnitSummary(code, error) + "\n");
      if (!o_.loop) return code;
      // Wait for this radio to go, then for the next one to answer.
      const serial::LineSettings at = lastFound.value_or(GivenLine());
      Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
               " ok); swap the radio");
      while (!RadioGone(at)) Client().Pause(kLoopPollMs);
      for (;;) {
        Progress("units done: " + std::to_string(units) + " (" + std::to_string(good) +
                 " ok); waiting for the next radio");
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
    if (!o_.quiet)
      err_ << "radioset-cli: stopped after " << units << " units (" << good << " ok)\n";
    return units == good ? kDone : last;
  }
}

}  // namespace cli
