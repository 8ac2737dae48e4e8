// SQLite: one file, WAL so several benches' processes on one PC write it at once, each write
// waiting at most kBusyMs for another's to end.
#include <sqlite3.h>

#include <filesystem>

#include "database.hpp"

namespace records {
namespace {

constexpr int kBusyMs = 5000;

class Sqlite : public Database {
 public:
  explicit Sqlite(const std::string& path) : path_(path) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw Error(rc, why);
    }
    sqlite3_busy_timeout(db_, kBusyMs);
    try {
      Run("PRAGMA journal_mode = WAL", {});
      Run("PRAGMA synchronous = FULL", {});  // a record is on the disk before the unit counts
    } catch (...) {
      sqlite3_close(db_);  // no destructor runs for a constructor that throws
      throw;
    }
  }
  ~Sqlite() override { sqlite3_close(db_); }

  std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params) override {
    sqlite3_stmt* st = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr); rc != SQLITE_OK)
      throw Error(rc, sqlite3_errmsg(db_));
    struct Finalize {
      sqlite3_stmt* s;
      ~Finalize() { sqlite3_finalize(s); }
    } finalize{st};
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int at = sqlite3_bind_parameter_index(st, name.c_str());
      if (at == 0) continue;  // a parameter the statement does not use
      const int rc = params[i]
                         ? sqlite3_bind_text(st, at, params[i]->data(),
                                             static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                         : sqlite3_bind_null(st, at);
      if (rc != SQLITE_OK) throw Error(rc, sqlite3_errmsg(db_));
    }
    std::vector<Row> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw Error(rc, sqlite3_errmsg(db_));
      Row row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row.push_back(
            text ? Value(std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, c))))
                 : Value());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  void Begin() override { Run("BEGIN IMMEDIATE", {}); }
  void Commit() override { Run("COMMIT", {}); }
  void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
  const char* BigInt() const override { return "INTEGER"; }
  bool HasTable(const std::string& name) override {
    return !Run("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1", {name})
                .empty();
  }

 private:
  // What the operator is told of a failed call, by its kind: a full disk, a file that may not
  // be written, a database another program holds.
  RecordsError Error(int rc, const std::string& why) const {
    const int primary = rc & 0xFF;
    std::string said = "sqlite:" + path_ + ": " + why;
    if (primary == SQLITE_FULL) said = "sqlite:" + path_ + ": the disk is full (" + why + ")";
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
        primary == SQLITE_IOERR)
      said = "sqlite:" + path_ + ": cannot be written (" + why + ")";
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      said = "sqlite:" + path_ + ": another program held the database for more than " +
             std::to_string(kBusyMs / 1000) + " s (" + why + ")";
    return RecordsError(RecordsError::Kind::Failed, said);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path) {
  return std::make_unique<Sqlite>(path);
}

}  // namespace records
