#pragma once
// One connection to a database, as the store's SQL needs it: a statement with text parameters
// ($1, $2, … in both engines) and its rows as text, in a transaction or not. Errors are
// RecordsError by kind, so the store treats both engines alike.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/store.hpp"

namespace records {

using Value = std::optional<std::string>;  // nullopt is SQL's NULL
using Row = std::vector<Value>;

class Database {
 public:
  virtual ~Database() = default;
  virtual std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // A transaction that takes the write lock at once (SQLite's IMMEDIATE): a second bench waits
  // for it, its busy time bounded.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // The type of a 64-bit integer column in this engine's DDL.
  virtual const char* BigInt() const = 0;
  // Whether the table exists (asked of the catalogue: a role that may not create tables still
  // gets an answer).
  virtual bool HasTable(const std::string& name) = 0;
};

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path);
// Throws RecordsError::Unreachable when the server does not answer within its connect timeout,
// Cancelled as soon as cancelled() says so.
std::unique_ptr<Database> OpenPostgresDatabase(const std::string& conninfo,
                                               const std::function<bool()>& cancelled);
// Waits up to ms for the socket to be readable (or writable): false when the time ran out.
bool WaitForSocket(int socket, bool forWriting, int ms);

// How a PostgreSQL URL is shown (its user, host, port and database, never a password), and
// whether it holds a password; nothing when libpq cannot read it.
struct PostgresUrl {
  std::string shown;
  bool password = false;
};
std::optional<PostgresUrl> ReadPostgresUrl(const std::string& url);

// A store over one database: the schema, the claims, the records and the queries, written once.
std::unique_ptr<Store> SqlStore(std::unique_ptr<Database> db, std::string name);
// A store on a server that may be away: connect() opens the server's database (throwing
// RecordsError::Unreachable while it is away); records it cannot take go to the SQLite spool at
// spoolPath, and go to the server at the next Sync, or when the store next finds it.
std::unique_ptr<Store> SpooledStore(std::function<std::unique_ptr<Database>()> connect,
                                    std::string name, std::string spoolPath);

}  // namespace records
