// The factory's records measured (radioset_bench records): a unit with records against the same
// unit without, on SQLite and on PostgreSQL; 64 stations recording into one server at once
// against one alone; one label's history among a million records. Nothing here asserts a time.
#include "records_bench.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frequencies/channel_table.hpp"
#include "postgres_server.hpp"
#include "process.hpp"
#include "radio_fixture.hpp"
#include "records/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The units' times in a report, in ms.
std::vector<double> UnitTimes(const std::string& report) {
  std::ifstream in(report);
  std::vector<double> ms;
  for (std::string line; std::getline(in, line);)
    ms.push_back(
        QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()["ms"].toDouble());
  return ms;
}

class Figures {
 public:
  Figures() {
    std::filesystem::create_directories(dir_);
    frequencies::ChannelTable t;
    for (int n = 1; n <= 32; ++n) {
      t.SetText(n, true, std::to_string(440 + n) + ".12500");
      t.SetText(n, false, std::to_string(440 + n) + ".62500");
    }
    t.Save(dir_ + "/table.ini");
    paced_.pace = true;
    paced_.latencyMs = 0;
    paced_.log = false;
  }
  ~Figures() { std::filesystem::remove_all(dir_); }

  // The best of five one-unit runs, each on a radio of its own (a radio that holds it all is no
  // unit).
  double UnitMs(const std::vector<std::string>& more) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      PtyRadio radio(sim::RadioState::Default(), paced_);
      std::vector<std::string> args = {
          RADIOSET_CLI_PROGRAM, "-q",    "-p",       radio.path(), "provision",
          dir_ + "/table.ini",  "--set", "channel=5"};
      args.insert(args.end(), more.begin(), more.end());
      const auto start = Clock::now();
      const ProgramResult run = RunProgram(args, {}, 60000);
      best = std::min(best, Ms(Clock::now() - start));
      if (run.exitCode != 0) std::printf("records: exit %d: %s", run.exitCode, run.err.c_str());
    }
    return best;
  }

  // 64 stations at once into the server: the slowest unit against one station alone.
  void Stations(const std::string& url) {
    const auto run = [&](size_t stations) {
      std::vector<std::unique_ptr<PtyRadio>> radios;
      std::vector<std::string> args = {RADIOSET_CLI_PROGRAM, "-q"};
      for (size_t i = 0; i < stations; ++i) {
        radios.push_back(std::make_unique<PtyRadio>(sim::RadioState::Default(), paced_));
        args.insert(args.end(), {"-p", radios.back()->path()});
      }
      const std::string report = dir_ + "/report-" + std::to_string(stations) + ".jsonl";
      std::filesystem::remove(report);
      args.insert(args.end(), {"provision", dir_ + "/table.ini", "--set", "channel=5", "--records",
                               url, "--report", report});
      const ProgramResult r = RunProgram(args, {}, 120000);
      if (r.exitCode != 0) std::printf("records: exit %d: %s", r.exitCode, r.err.c_str());
      return UnitTimes(report);
    };
    double alone = 1e9;
    for (int i = 0; i < 3; ++i) alone = std::min(alone, run(1).at(0));
    const std::vector<double> all = run(64);
    const double slowest = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    std::printf(
        "records: 64 stations into one PostgreSQL at once: %zu units, the slowest %.0f ms, "
        "one station alone %.0f ms, ratio %.3f\n",
        all.size(), slowest, alone, slowest / alone);
  }

  // One label's history among a million records, best of five, through the store.
  void History(const std::string& url, const std::string& engine) {
    auto store = records::Open(url, {dir_ + "/default.db", dir_ + "/spools"});
    double best = 1e9;
    size_t found = 0;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      found = store->Query({.label = "RS-" + std::to_string(123457 + i)}).size();
      best = std::min(best, Ms(Clock::now() - start));
    }
    std::printf("records: one label's history among 1000000 records on %s: %.2f ms (%zu found)\n",
                engine.c_str(), best, found);
  }

  const std::string dir_ = "/tmp/radioset-bench-records-" + std::to_string(::getpid());
  sim::ServerOptions paced_;
};

// A million units, one label each, written by the engine itself.
const char* kMillion =
    "INSERT INTO units SELECT 'u' || i, 'bench-' || (i % 8), 'RS-' || i, 1, 'COM' || (i % 16), "
    "'/dev/ttyUSB0', NULL, '2027-01-03T08:00:00.000Z', '2027-01-03T08:00:02.000Z', 2000, 'ok', "
    "NULL, NULL, 'table', 't.ini', 'x', '{}', '2.13' FROM ";

}  // namespace

void RecordsBench() {
  Figures f;
  PostgresServer server;
  const std::string sqlite = "sqlite:" + f.dir_ + "/records.db", pg = server.Url();
  const double none = f.UnitMs({});
  const double withSqlite = f.UnitMs({"--records", sqlite});
  const double withPg = f.UnitMs({"--records", pg});
  std::printf(
      "records: a unit at 9600 without records %.0f ms; with SQLite %.0f ms, ratio %.3f; "
      "with PostgreSQL %.0f ms, ratio %.3f\n",
      none, withSqlite, withSqlite / none, withPg, withPg / none);
  f.Stations(pg);
  // A million records in each engine, then one label's history.
  {
    records::Open(sqlite, {});
    sqlite3* db = nullptr;
    sqlite3_open((f.dir_ + "/records.db").c_str(), &db);
    const std::string sql = std::string(
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                "FROM n WHERE i < 1000000) ") +
                            kMillion + "n";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    f.History(sqlite, "SQLite");
  }
  server.Psql(std::string(kMillion) + "generate_series(1, 1000000) AS i");
  server.Psql("ANALYZE units");
  f.History(pg, "PostgreSQL");
}
