#pragma once
// What several provisioning stations share: the report file and the terminal. Each has one
// owner, and the stations (a thread each, with its own client) hand them their lines.
#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "json.hpp"
#include "platform.hpp"

namespace cli {

// The report: opened once, before anything is sent (a report that cannot be kept refuses the run).
// Each line goes out whole in one append and is on the disk before Append returns, so lines never
// interleave or tear and a killed program loses at most the units in progress.
class ReportWriter {
 public:
  explicit ReportWriter(std::optional<std::string> path);  // throws Refused
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  // Appends the line whole, or nothing of it: "" or why it could not be kept. Once a line could
  // not be kept, no later one is tried (a bench that cannot record must stop).
  std::string Append(const Json& line);
  // Why the report cannot be kept ("" while it can).
  std::string Failure() const;

 private:
  mutable std::mutex mutex_;
  std::string failure_;
  std::optional<std::string> path_;
  platform::AppendFile file_;
};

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
  int drawn_ = 0;  // live lines on the screen
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace cli
