#include "station_run.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "serial/schemes.hpp"
#include "stations.hpp"

namespace cli {

StationRun::StationRun(const Environment& env, const Options& options,
                       std::vector<serial::PortEntry> ports)
    : env_(env), o_(options), ports_(std::move(ports)) {
  // The same port twice, under two names too, would have two stations fight over one radio.
  // A device is known by its real path, a network port by every address its name resolves to.
  std::map<std::string, std::string> seen;
  for (const std::string& port : o_.ports) {
    for (const std::string& key : serial::PortIdentities(DeviceOf(ports_, port, o_))) {
      const auto [it, fresh] = seen.emplace(key, port);
      if (!fresh)
        throw UsageError("the port " + key + " is given twice (-p " + it->second + " and -p " +
                         port + ")");
    }
  }
}

int StationRun::Run(const ProvisionPlan& plan, records::Store* store) {
  ReportWriter report(o_.report);  // a report that cannot be kept refuses the run
  StationBoard board(*env_.out, *env_.err, o_.ports,
                     {env_.errIsTerminal, o_.quiet, o_.json, env_.terminalColumns});
  const std::unique_ptr<LabelDesk> labels =
      OpenLabels(o_, env_, static_cast<int>(o_.ports.size()),
                 [&board](const std::string& text) { board.Notice(text); });
  std::vector<std::thread> stations;
  for (size_t i = 0; i < o_.ports.size(); ++i) {
    stations.emplace_back([&, i] {
      Options mine = o_;
      mine.port = o_.ports[i];
      mine.ports = {mine.port};
      // The ports were listed once: their warnings said once, before the board.
      Session station(
          env_, std::move(mine),
          StationSeat{static_cast<int>(i), &board, &report, ports_, store, labels.get()});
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
  // A unit cut short is a radio half written: that says the most, with or without --loop.
  if (interrupted) return kInterrupted;
  return failed ? kStationsFailed : kDone;
}

}  // namespace cli
