#pragma once
// The provisioning report (report.cpp), shared by every station of a run.
#include <mutex>
#include <optional>
#include <string>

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
  // A unit that could not be kept elsewhere (its record): no new unit starts, as for the report.
  void Stop(const std::string& why);

 private:
  mutable std::mutex mutex_;
  std::string failure_;
  std::optional<std::string> path_;
  platform::AppendFile file_;
};

}  // namespace cli
