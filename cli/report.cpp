// The provisioning report: one JSON line a unit, appended whole.
#include "report.hpp"

#include "cli.hpp"
#include "options.hpp"

namespace cli {

ReportWriter::ReportWriter(std::optional<std::string> path) : path_(std::move(path)) {
  // Without a path no file is opened, and Append then answers "" at once, so callers need not ask
  // whether a report is kept.
  if (!path_) return;
  if (const std::string why = file_.Open(*path_); !why.empty())
    throw Refused(*path_ + ": cannot append the report (" + why + ")");
}

std::string ReportWriter::Append(const Json& line) {
  if (!path_) return {};
  const std::string text = line.Dump() + "\n";
  std::lock_guard lock(mutex_);
  // The first failure stays for good and is handed to every later caller, whichever station it is.
  if (!failure_.empty()) return failure_;
  if (const std::string why = file_.Append(text); !why.empty())
    failure_ = *path_ + ": cannot append the report (" + why + ")";
  return failure_;
}

void ReportWriter::Stop(const std::string& why) {
  std::lock_guard lock(mutex_);
  // An earlier reason is kept, since it is what stopped the run first.
  if (failure_.empty()) failure_ = why;
}

std::string ReportWriter::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace cli
