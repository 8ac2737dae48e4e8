// The records' one schema and every statement on it, for both engines. Version 1:
//   radioset_schema(version)       the schema a database holds; newer than ours: refused
//   units(unit_id PRIMARY KEY, …)  one row a unit, what its report line holds
//   label_claims(label PRIMARY KEY, unit_id, bench, station, claimed, state)
//     a label taken before its radio is written ('claimed'), given back when its unit did not
//     pass ('released'); the primary key makes two benches' claims of one label exclusive.
// Labels and every other value go in as parameters, never into the SQL's text.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include "database.hpp"

namespace records {
namespace {

constexpr const char* kUnitColumns =
    "unit_id, bench, label, label_checked, station, device, usb, started, ended, ms, result, "
    "failure_kind, failure, file_kind, file, sha256, settings, tool_version";

// The WHERE of the filters given, from fixed parts: every value goes in as a parameter, and a
// filter left out leaves the engine free to take an index for the others.
std::string Where(const Filter& f, std::vector<Value>& params) {
  std::string where = " WHERE 1 = 1";
  const auto add = [&](const std::string& value, const char* test) {
    if (value.empty()) return;
    params.push_back(value);
    where += std::string(" AND ") + test + " $" + std::to_string(params.size());
  };
  add(f.label, "label =");
  add(f.bench, "bench =");
  add(f.station, "station =");
  add(f.result, "result =");
  add(f.since, "started >=");
  add(f.until, "started <");
  return where;
}

Value Text(const std::string& s) {
  return s;
}
Value OrNull(const std::string& s) {
  return s.empty() ? Value() : Value(s);
}
std::string Of(const Value& v) {
  return v.value_or(std::string());
}

class Sql : public Store {
 public:
  Sql(std::unique_ptr<Database> db, std::string name) : db_(std::move(db)), name_(std::move(name)) {
    Migrate();
  }
  std::string Name() const override { return name_; }

  Claim ClaimLabel(const std::string& label, const Unit& unit, bool again) override {
    const std::lock_guard lock(mutex_);
    Transaction t(*db_);
    const auto passed = db_->Run(
        "SELECT bench, station, ended FROM units WHERE label = $1 AND result = 'ok' "
        "ORDER BY ended DESC LIMIT 1",
        {label});
    if (!passed.empty() && !again) {
      t.Commit();
      return {Claim::Kind::Held, {Of(passed[0][0]), Of(passed[0][1]), Of(passed[0][2]), true}, {}};
    }
    // One row a label: a released claim (or any, when taken again) is taken over in place.
    const auto taken = db_->Run(
        "INSERT INTO label_claims (label, unit_id, bench, station, claimed, state) "
        "VALUES ($1, $2, $3, $4, $5, 'claimed') ON CONFLICT (label) DO UPDATE SET "
        "unit_id = excluded.unit_id, bench = excluded.bench, station = excluded.station, "
        "claimed = excluded.claimed, state = 'claimed' "
        "WHERE label_claims.state = 'released' OR $6 = '1' RETURNING unit_id",
        {label, unit.unitId, unit.bench, unit.station, unit.started, Text(again ? "1" : "0")});
    if (!taken.empty() && Of(taken[0][0]) == unit.unitId) {
      t.Commit();
      return {};
    }
    const auto holder =
        db_->Run("SELECT bench, station, claimed FROM label_claims WHERE label = $1", {label});
    t.Commit();
    Holder h;
    if (!holder.empty()) h = {Of(holder[0][0]), Of(holder[0][1]), Of(holder[0][2]), false};
    return {Claim::Kind::Held, h, {}};
  }

  std::string Record(const Unit& u) override {
    const std::lock_guard lock(mutex_);
    Transaction t(*db_);
    Insert(u);
    if (!u.label.empty() && u.result != "ok")
      db_->Run("UPDATE label_claims SET state = 'released' WHERE label = $1 AND unit_id = $2",
               {u.label, u.unitId});
    t.Commit();
    return {};
  }

  std::vector<Unit> Query(const Filter& f) override {
    const std::lock_guard lock(mutex_);
    std::vector<Value> params;
    std::string sql = std::string("SELECT ") + kUnitColumns + " FROM units" + Where(f, params) +
                      " ORDER BY started, unit_id";
    if (f.limit > 0) {
      params.push_back(std::to_string(f.limit));
      sql += " LIMIT $" + std::to_string(params.size());
    }
    std::vector<Unit> units;
    for (const Row& r : db_->Run(sql, params)) units.push_back(UnitOf(r));
    return units;
  }

  Summary Summarize(const Filter& f) override {
    const std::lock_guard lock(mutex_);
    std::vector<Value> params;
    const std::string where = " FROM units" + Where(f, params);
    Summary s;
    for (const Row& r : db_->Run("SELECT bench, substr(started, 1, 10) AS day, COUNT(*), "
                                 "SUM(CASE WHEN result = 'ok' THEN 1 ELSE 0 END)" +
                                     where +
                                     " AND result <> 'already provisioned' GROUP BY bench, day "
                                     "ORDER BY day, bench",
                                 params))
      s.days.push_back({Of(r[0]), Of(r[1]), std::stoll(Of(r[2])), std::stoll(r[3].value_or("0"))});
    for (const Row& r :
         db_->Run("SELECT COALESCE(failure_kind, result), COUNT(*)" + where +
                      " AND result <> 'ok' AND result <> 'already provisioned' GROUP BY 1 "
                      "ORDER BY 2 DESC, 1",
                  params))
      s.failures.emplace_back(Of(r[0]), std::stoll(Of(r[1])));
    return s;
  }

  // The spool's side of a sync: every record it holds, and each one gone once the server has it.
  std::vector<Unit> All() { return Query({}); }
  int Count() {
    const std::lock_guard lock(mutex_);
    const auto rows = db_->Run("SELECT COUNT(*) FROM units", {});
    return rows.empty() ? 0 : std::stoi(rows[0][0].value_or("0"));
  }
  void Forget(const std::string& unitId) {
    const std::lock_guard lock(mutex_);
    db_->Run("DELETE FROM units WHERE unit_id = $1", {unitId});
  }
  // The server's side: a record whose unit id is there already stays as it is.
  void Insert(const Unit& u) {
    db_->Run(
        std::string("INSERT INTO units (") + kUnitColumns +
            ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, "
            "$16, $17, $18) ON CONFLICT (unit_id) DO NOTHING",
        {u.unitId, u.bench, OrNull(u.label), Text(u.labelChecked ? "1" : "0"), u.station, u.device,
         OrNull(u.usb), u.started, u.ended, std::to_string(u.ms), u.result, OrNull(u.failureKind),
         OrNull(u.failure), u.fileKind, u.file, u.sha256, u.settings, u.toolVersion});
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  // Rolled back unless committed, so an error leaves nothing half done.
  class Transaction {
   public:
    explicit Transaction(Database& db) : db_(db) { db_.Begin(); }
    ~Transaction() {
      if (!done_) db_.Rollback();
    }
    void Commit() {
      db_.Commit();
      done_ = true;
    }

   private:
    Database& db_;
    bool done_ = false;
  };

  static Unit UnitOf(const Row& r) {
    Unit u;
    u.unitId = Of(r[0]);
    u.bench = Of(r[1]);
    u.label = Of(r[2]);
    u.labelChecked = Of(r[3]) != "0";
    u.station = Of(r[4]);
    u.device = Of(r[5]);
    u.usb = Of(r[6]);
    u.started = Of(r[7]);
    u.ended = Of(r[8]);
    u.ms = std::stoll(r[9].value_or("0"));
    u.result = Of(r[10]);
    u.failureKind = Of(r[11]);
    u.failure = Of(r[12]);
    u.fileKind = Of(r[13]);
    u.file = Of(r[14]);
    u.sha256 = Of(r[15]);
    u.settings = Of(r[16]);
    u.toolVersion = Of(r[17]);
    return u;
  }

  // Creates the schema in an empty database; refuses a newer one before anything is written.
  void Migrate() {
    Transaction t(*db_);
    int version = 0;
    if (db_->HasTable("radioset_schema")) {
      const auto rows = db_->Run("SELECT MAX(version) FROM radioset_schema");
      version = rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
    }
    if (version > kSchemaVersion)
      throw RecordsError(RecordsError::Kind::Refused,
                         name_ + " holds records of schema " + std::to_string(version) +
                             ", newer than this program writes (" + std::to_string(kSchemaVersion) +
                             "): nothing is written; use a newer radioset");
    if (version < 1) {
      const std::string big = db_->BigInt();
      db_->Run("CREATE TABLE IF NOT EXISTS radioset_schema (version INTEGER NOT NULL)");
      db_->Run(
          "CREATE TABLE units (unit_id TEXT PRIMARY KEY, bench TEXT NOT NULL, label TEXT, "
          "label_checked INTEGER NOT NULL, station TEXT NOT NULL, device TEXT NOT NULL, usb TEXT, "
          "started TEXT NOT NULL, ended TEXT NOT NULL, ms " +
          big +
          " NOT NULL, result TEXT NOT NULL, failure_kind TEXT, failure TEXT, file_kind TEXT "
          "NOT NULL, file TEXT NOT NULL, sha256 TEXT NOT NULL, settings TEXT NOT NULL, "
          "tool_version TEXT NOT NULL)");
      // One label's history, a bench's day: an index each, never a scan.
      db_->Run("CREATE INDEX units_label ON units (label, started)");
      db_->Run("CREATE INDEX units_bench ON units (bench, started)");
      db_->Run("CREATE INDEX units_started ON units (started)");
      db_->Run(
          "CREATE TABLE label_claims (label TEXT PRIMARY KEY, unit_id TEXT NOT NULL, bench TEXT "
          "NOT NULL, station TEXT NOT NULL, claimed TEXT NOT NULL, state TEXT NOT NULL)");
      db_->Run("INSERT INTO radioset_schema (version) VALUES ($1)",
               {std::to_string(kSchemaVersion)});
    }
    t.Commit();
  }

  std::unique_ptr<Database> db_;
  std::string name_;
  std::mutex mutex_;
};

class Spooled : public Store {
 public:
  Spooled(std::function<std::unique_ptr<Database>()> connect, std::string name,
          std::string spoolPath)
      : connect_(std::move(connect)), name_(std::move(name)), spoolPath_(std::move(spoolPath)) {
    Reach(true);
  }
  std::string Name() const override { return name_; }

  Claim ClaimLabel(const std::string& label, const Unit& unit, bool again) override {
    const std::lock_guard lock(mutex_);
    Claim claim;
    if (OnServer(false, [&] { claim = server_->ClaimLabel(label, unit, again); })) return claim;
    return {Claim::Kind::Unchecked, {}, name_ + " cannot be reached (" + away_ + ")"};
  }

  std::string Record(const Unit& unit) override {
    const std::lock_guard lock(mutex_);
    std::string said;
    if (OnServer(false, [&] {
          server_->Record(unit);
          said = SendSpool();
        }))
      return said;
    Spool().Record(unit);
    if (std::exchange(saidAway_, true)) return {};
    return name_ + " cannot be reached (" + away_ + "): records go to " + spoolPath_ +
           " until it is back (radioset-cli records sync sends them)";
  }

  std::vector<Unit> Query(const Filter& filter) override {
    const std::lock_guard lock(mutex_);
    std::vector<Unit> units;
    if (!OnServer(true, [&] { units = server_->Query(filter); })) throw Unreached();
    return units;
  }

  Summary Summarize(const Filter& filter) override {
    const std::lock_guard lock(mutex_);
    Summary summary;
    if (!OnServer(true, [&] { summary = server_->Summarize(filter); })) throw Unreached();
    return summary;
  }

  Sent Sync() override {
    const std::lock_guard lock(mutex_);
    Sent s;
    if (!OnServer(true, [&] { s.sent = SendAll(); }))
      throw RecordsError(RecordsError::Kind::Unreachable,
                         name_ + " cannot be reached (" + away_ + "); the spool keeps " +
                             std::to_string(Waiting()) + " records");
    s.waiting = Waiting();
    return s;
  }

 private:
  // Connects when away, at most once in kRetrySeconds unless now: a bench whose server is gone
  // does not wait for a connect at every unit.
  bool Reach(bool now) {
    if (server_) return true;
    constexpr auto kRetry = std::chrono::seconds(30);
    const auto t = std::chrono::steady_clock::now();
    if (!now && lastTry_ && t - *lastTry_ < kRetry) return false;
    lastTry_ = t;
    try {
      server_.reset(static_cast<Sql*>(SqlStore(connect_(), name_).release()));
      saidAway_ = false;
      return true;
    } catch (const RecordsError& e) {
      // A connect the operator cancelled is a server away too: the record is spooled, and the
      // run ends at its next wait.
      if (e.kind() != RecordsError::Kind::Unreachable && e.kind() != RecordsError::Kind::Cancelled)
        throw;
      away_ = e.what();
      return false;
    }
  }
  // Runs f on the server: true once it ran. A connection found lost is made again at once, once;
  // a server that is away is tried again only after kRetry unless now.
  template <class F>
  bool OnServer(bool now, F&& f) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Reach(now || attempt > 0)) return false;
      try {
        f();
        return true;
      } catch (const RecordsError& e) {
        if (e.kind() != RecordsError::Kind::Unreachable) throw;
        Away(e.what());
      }
    }
    return false;
  }
  RecordsError Unreached() const {
    return RecordsError(RecordsError::Kind::Unreachable,
                        name_ + " cannot be reached (" + away_ + ")");
  }
  void Away(const std::string& why) {
    server_.reset();
    away_ = why;
    lastTry_ = std::chrono::steady_clock::now();
  }
  Sql& Spool() {
    if (!spool_)
      spool_.reset(static_cast<Sql*>(
          SqlStore(OpenSqliteDatabase(spoolPath_), "sqlite:" + spoolPath_).release()));
    return *spool_;
  }
  bool SpoolExists() const {
    std::error_code ec;
    return spool_ || std::filesystem::exists(spoolPath_, ec);
  }
  int Waiting() { return SpoolExists() ? Spool().Count() : 0; }
  // Each spooled record to the server, then out of the spool: a record the server has already
  // (a sync cut off after its commit) is not taken twice.
  int SendAll() {
    if (!SpoolExists()) return 0;
    int sent = 0;
    for (const Unit& u : Spool().All()) {
      server_->Record(u);
      Spool().Forget(u.unitId);
      ++sent;
    }
    return sent;
  }
  // After a record reached the server: the spool follows it, said once.
  std::string SendSpool() {
    if (!SpoolExists() || Waiting() == 0) return {};
    const int sent = SendAll();
    return name_ + " is back: " + std::to_string(sent) + " spooled records sent";
  }

  std::function<std::unique_ptr<Database>()> connect_;
  std::string name_, spoolPath_;
  std::unique_ptr<Sql> server_, spool_;
  std::optional<std::chrono::steady_clock::time_point> lastTry_;
  std::string away_;
  bool saidAway_ = false;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> SpooledStore(std::function<std::unique_ptr<Database>()> connect,
                                    std::string name, std::string spoolPath) {
  return std::make_unique<Spooled>(std::move(connect), std::move(name), std::move(spoolPath));
}

std::unique_ptr<Store> SqlStore(std::unique_ptr<Database> db, std::string name) {
  return std::make_unique<Sql>(std::move(db), std::move(name));
}

}  // namespace records
