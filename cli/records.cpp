// records: the factory's records listed and filtered (a label's history among them), summed up
// per bench and day, and a spool sent to its server; as text, --json or --csv.
#include <cstdio>

#include "session.hpp"

namespace cli {
namespace {

// A spreadsheet's cell: quoted where it holds a separator, a quote or a line end; a text that a
// spreadsheet would take for a formula (a scanned label "=cmd…") is kept as text.
std::string Cell(const std::string& text) {
  std::string t = text;
  // The mark goes on before the quoting test, so a text that needs both gets both: =1,2 becomes
  // '=1,2 and then "'=1,2".
  if (!t.empty() && std::string_view("=+-@\t\r").find(t[0]) != std::string_view::npos) t = "'" + t;
  if (t.find_first_of(",\";\r\n") == std::string::npos) return t;
  std::string quoted = "\"";
  // A quote inside a quoted cell is written twice, or the cell would end there: a"b comes out as
  // "a""b".
  for (const char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + Cell(cells[i]);
  return line + "\r\n";
}

// A text for one line of a terminal: control bytes as "?".
std::string OneLine(std::string text, size_t most) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative, fall
  // below 0x20 and turn into "?".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // The limit counts bytes and must be at least 1. With 12, a text of 12 bytes stays whole; one of
  // 13 keeps its first 11 and gets the ellipsis.
  return text.size() > most ? text.substr(0, most - 1) + "…" : text;
}

records::Filter FilterOf(const Options& o) {
  return {o.label.value_or(""), o.bench.value_or(""), o.station, o.result, o.since, o.until, 0};
}

// A unit as --json lists it.
Json UnitJson(const records::Unit& u) {
  // The file stands under "profile" for that kind and under "table" for any other, so a reader has
  // to look for either key.
  return Json::MakeObject({{"unit_id", u.unitId},
                           {"bench", u.bench},
                           {"label", u.label.empty() ? Json() : Json(u.label)},
                           {"label_checked", u.labelChecked},
                           {"station", u.station},
                           {"device", u.device},
                           {"started", u.started},
                           {"ended", u.ended},
                           {"ms", u.ms},
                           {"result", u.result},
                           {"failure_kind", u.failureKind.empty() ? Json() : Json(u.failureKind)},
                           {"failure", u.failure.empty() ? Json() : Json(u.failure)},
                           {u.fileKind == "profile" ? "profile" : "table",
                            Json::MakeObject({{"file", u.file}, {"sha256", u.sha256}})},
                           {"settings", u.settings},
                           {"usb", u.usb.empty() ? Json() : Json(u.usb)},
                           {"tool_version", u.toolVersion}});
}

// A unit's line of the list: started, bench, station, label, result and why.
std::string UnitLine(const records::Unit& u) {
  // The widths in the format only pad; OneLine does the cutting, with the same numbers. Its
  // results live until snprintf returns, so their c_str() can be passed straight in.
  char line[512];
  std::snprintf(line, sizeof line, "%s  %-12s %-16s %-20s %s%s\n", u.started.c_str(),
                OneLine(u.bench, 12).c_str(), OneLine(u.station, 16).c_str(),
                OneLine(u.label.empty() ? "-" : u.label, 20).c_str(), u.result.c_str(),
                u.failure.empty() ? "" : (": " + OneLine(u.failure, 60)).c_str());
  return line;
}

// The units as --csv lists them, a header first.
void WriteCsv(std::ostream& out, const std::vector<records::Unit>& units) {
  // Header and rows are matched by position alone: a column added or moved here must be added or
  // moved in the row below too.
  out << CsvLine({"unit_id", "bench", "label", "label_checked", "station", "device", "started",
                  "ended", "ms", "result", "failure_kind", "failure", "file_kind", "file", "sha256",
                  "settings", "usb", "tool_version"});
  for (const records::Unit& u : units)
    out << CsvLine({u.unitId, u.bench, u.label, u.labelChecked ? "1" : "0", u.station, u.device,
                    u.started, u.ended, std::to_string(u.ms), u.result, u.failureKind, u.failure,
                    u.fileKind, u.file, u.sha256, u.settings, u.usb, u.toolVersion});
}

}  // namespace

int Session::Records() {
  // The argument may be left out, which means list. Need(1) refuses every count but one, so it is
  // called only for two or more.
  if (o_.args.size() > 1) Need(1);
  const std::string what = o_.args.empty() ? "list" : o_.args[0];
  if (what != "list" && what != "summary" && what != "sync")
    throw UsageError("records: '" + what + "' is not list, summary or sync");
  if (o_.json && o_.csv) throw UsageError("--json or --csv, not both");
  // OpenRecords returns null without --records, and the store is used below with no check. Setting
  // the option in a copy makes it present and leaves o_ as the user gave it.
  Options o = o_;
  if (!o.records) o.records = "";
  const std::unique_ptr<records::Store> store = OpenRecords(o, env_);
  try {
    if (what == "sync") {
      const records::Store::Sent sent = store->Sync();
      Emit(Json::MakeObject(
               {{"records", store->Name()}, {"sent", sent.sent}, {"waiting", sent.waiting}}),
           store->Name() + ": " + std::to_string(sent.sent) + " spooled record" +
               (sent.sent == 1 ? "" : "s") + " sent, " + std::to_string(sent.waiting) +
               " waiting\n");
      // Records still waiting change the exit, so a script can tell a spool sent only in part: 5
      // sent and 2 waiting ends with kPort.
      return sent.waiting == 0 ? kDone : kPort;
    }
    if (what == "summary") return RecordsSummary(*store);
    const std::vector<records::Unit> units = store->Query(FilterOf(o_));
    if (o_.csv) {
      WriteCsv(out_, units);
      out_.flush();
      return kDone;
    }
    Json list = Json(Json::Array{});
    std::string text;
    for (const records::Unit& u : units) {
      list.Push(UnitJson(u));
      text += UnitLine(u);
    }
    // Both forms were built above and Emit picks one. With no match the text says so, while the
    // JSON carries an empty list.
    Emit(Json::MakeObject({{"records", list}}),
         text.empty() ? "no records in " + store->Name() + "\n" : text);
  } catch (const records::RecordsError& e) {
    throw Refused(e.what());
  }
  return kDone;
}

int Session::RecordsSummary(records::Store& store) {
  const records::Store::Summary s = store.Summarize(FilterOf(o_));
  // The CSV holds the days alone; failures by kind and the totals would not fit its columns.
  if (o_.csv) {
    out_ << CsvLine({"bench", "day", "units", "passed"});
    for (const auto& d : s.days)
      out_ << CsvLine({d.bench, d.day, std::to_string(d.units), std::to_string(d.passed)});
    out_.flush();
    return kDone;
  }
  Json days = Json(Json::Array{}), failures = Json(Json::Array{});
  std::string text = "bench         day         units  passed  pass rate\n";
  // Totals over all the days, given in the JSON only; the text shows the rows.
  int64_t units = 0, passed = 0;
  for (const auto& d : s.days) {
    days.Push(Json::MakeObject(
        {{"bench", d.bench}, {"day", d.day}, {"units", d.units}, {"passed", d.passed}}));
    char line[160];
    // A day with no units shows 0.0 instead of dividing by zero; 3 passed of 4 shows 75.0. The
    // casts make the counts fit %lld whatever type int64_t is on the platform.
    std::snprintf(
        line, sizeof line, "%-13s %-10s %6lld  %6lld  %7.1f %%\n", OneLine(d.bench, 13).c_str(),
        d.day.c_str(), static_cast<long long>(d.units), static_cast<long long>(d.passed),
        d.units > 0 ? 100.0 * static_cast<double>(d.passed) / static_cast<double>(d.units) : 0.0);
    text += line;
    units += d.units;
    passed += d.passed;
  }
  text += "failures by kind:" + std::string(s.failures.empty() ? " none\n" : "\n");
  for (const auto& [kind, count] : s.failures) {
    failures.Push(Json::MakeObject({{"kind", kind}, {"count", count}}));
    text += "  " + OneLine(kind, 30) + "  " + std::to_string(count) + "\n";
  }
  Emit(Json::MakeObject(
           {{"days", days}, {"units", units}, {"passed", passed}, {"failures", failures}}),
       text);
  return kDone;
}

}  // namespace cli
