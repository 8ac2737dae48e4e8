#pragma once
// What several provisioning stations share: the terminal's board (and the report, report.hpp).
// Each has one owner, and the stations (a thread each, with its own client) hand them their
// lines.
#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "json.hpp"
#include "report.hpp"

namespace cli {

// What one station has done so far.
struct StationTally {
  int units = 0;  // units that ran to their end
  int ok = 0;
  int failed = 0;       // failed or read back otherwise
  int interrupted = 0;  // cut short by Ctrl-C
  int already = 0;      // radios that held the table and the settings: no units
  int lastCode = 0;     // the exit code of the last unit
  std::string lastError;
};

// The terminal of several stations. On a terminal, one line per station (its step, its progress,
// its counts, its last error) redrawn in place; elsewhere a plain line when a station starts a
// step. Unit lines go to standard output (JSON with --json), and a summary table to standard
// error at the end.
class StationBoard {
 public:
  struct Style {
    bool live = false;   // standard error is a terminal
    bool quiet = false;  // no progress and no summary
    bool json = false;
    int columns = 80;
  };
  StationBoard(std::ostream& out, std::ostream& err, std::vector<std::string> names, Style style);

  void Step(int station, const std::string& step);
  void Progress(int station, const std::string& text);
  // A unit that ended: its report line, its text, its exit code and error.
  void UnitDone(int station, const Json& line, const std::string& text, int code,
                const std::string& error, bool already = false);
  // A station that could not go on.
  void StationFailed(int station, const std::string& error);
  void Trace(int station, const std::string& line);
  // A line for the whole bench (a scan dropped), above the board; a kept one (the records'
  // server away) only once, and again under the summary.
  void Notice(const std::string& text, bool kept = false);
  // Clears the live lines and prints the summary.
  void Finish();
  std::vector<StationTally> Tallies() const;

 private:
  struct Row {
    std::string name, step, progress;
    StationTally tally;
  };
  void Draw(bool now);  // with mutex_ held
  void Clear();         // with mutex_ held
  std::string LineOf(const Row& row) const;

  mutable std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  Style style_;
  std::vector<Row> rows_;
  int drawn_ = 0;                     // live lines on the screen
  std::vector<std::string> notices_;  // the bench's, said again under the summary
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli
