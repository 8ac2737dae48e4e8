// PostgreSQL through libpq: its URL form, service file, .pgpass and environment for credentials.
// A connect waits at most 5 s (unless the URL says otherwise), a statement 10 s, and a server that
// goes away is noticed by TCP keepalives within some 11 s.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "database.hpp"

namespace records {
namespace {

// Runs the store's SQL on a PostgreSQL server over one libpq connection that its object owns, and
// reads PostgreSQL URLs for display. Opening an object drives the connect to its end and sets the
// session's limits through Run, so a constructed object is ready for statements. Run turns each
// failed statement into a RecordsError, and the helpers here pick its kind and tidy its text. That
// kind steers the spooled store: Unreachable makes it reconnect or spool, while Failed goes on to
// its caller.
bool ConnectionLost(const PGresult* r) {
  // Errors that libpq raises itself carry no SQLSTATE, so a missing one, like a null result,
  // counts as a lost connection.
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // Class 08, connection exceptions; 57P01-57P03, the server shutting down or starting.
  return state == nullptr || std::string_view(state).starts_with("08") ||
         std::string_view(state).starts_with("57P");
}

// libpq's messages end in a newline and may span several lines; "a\nb\n" becomes "a b", fit for
// the middle of a sentence.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

class Postgres : public Database {
 public:
  Postgres(const std::string& conninfo, const std::function<bool()>& cancelled) {
    // Ours first: what the URL gives overrides them.
    const char* keys[] = {"connect_timeout",
                          "application_name",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "dbname",
                          nullptr};
    const char* values[] = {"5", "radioset", "5", "2", "3", conninfo.c_str(), nullptr};
    // The 1 lets libpq expand dbname as a whole connection string. The call only starts the
    // connect; Connect finishes it.
    conn_ = PQconnectStartParams(keys, values, 1);
    try {
      Connect(cancelled);
    } catch (...) {
      PQfinish(conn_);  // no destructor runs for a constructor that throws
      throw;
    }
  }
  ~Postgres() override { PQfinish(conn_); }

  // libpq's connect, step by step: each wait for the socket in slices, so the cancel ends it at
  // once and the URL's connect_timeout (5 s unless it says otherwise) bounds it.
  void Connect(const std::function<bool()>& cancelled) {
    if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD)
      throw RecordsError(RecordsError::Kind::Unreachable,
                         conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory");
    int timeoutS = 5;
    // These are the values in effect after the URL was merged in. libpq leaves connect_timeout to
    // the caller when polling, so it is enforced here: 1 becomes 2 s, 20 stays 20 s.
    if (PQconninfoOption* options = PQconninfo(conn_)) {
      for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::string_view(o->keyword) == "connect_timeout" && o->val != nullptr)
          timeoutS = std::max(2, std::atoi(o->val));  // as libpq reads it: at least 2 s
      PQconninfoFree(options);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    // libpq asks that the first wait be for writing, before any PQconnectPoll.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    constexpr int kSliceMs = 50;
    for (;;) {
      if (status == PGRES_POLLING_OK) break;
      if (status == PGRES_POLLING_FAILED)
        throw RecordsError(RecordsError::Kind::Unreachable, Trimmed(PQerrorMessage(conn_)));
      if (status == PGRES_POLLING_READING || status == PGRES_POLLING_WRITING) {
        // The socket is asked for anew each time, since libpq may change it between polls. Cancel
        // and deadline are looked at after each slice without an answer, so a cancel during a wait
        // shows within about 50 ms.
        while (!WaitForSocket(PQsocket(conn_), status == PGRES_POLLING_WRITING, kSliceMs)) {
          if (cancelled && cancelled())
            throw RecordsError(RecordsError::Kind::Cancelled, "cancelled");
          if (std::chrono::steady_clock::now() >= deadline)
            throw RecordsError(RecordsError::Kind::Unreachable,
                               "timeout expired after " + std::to_string(timeoutS) + " s");
        }
      }
      status = PQconnectPoll(conn_);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);  // the server's chatter
    Run("SET statement_timeout = 10000", {});
    Run("SET client_min_messages = warning", {});
  }

  std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params) override {
    // These pointers borrow from params, which outlives the call. A null pointer is SQL's NULL; an
    // empty string stays an empty string.
    std::vector<const char*> values;
    for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    struct Clear {
      PGresult* r;
      ~Clear() { PQclear(r); }
    } clear{r};
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // Copied into a string, because clear frees the result as the throw leaves.
      const std::string why = Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
      const bool lost = PQstatus(conn_) != CONNECTION_OK || ConnectionLost(r);
      throw RecordsError(lost ? RecordsError::Kind::Unreachable : RecordsError::Kind::Failed, why);
    }
    // A command that returns no rows has zero tuples, so the result is empty.
    std::vector<Row> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      Row row;
      // PQgetvalue gives an empty string for NULL too; only PQgetisnull tells them apart.
      for (int c = 0; c < PQnfields(r); ++c)
        row.push_back(PQgetisnull(r, i, c)
                          ? Value()
                          : Value(std::string(PQgetvalue(r, i, c),
                                              static_cast<size_t>(PQgetlength(r, i, c)))));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  void Begin() override { Run("BEGIN", {}); }
  void Commit() override { Run("COMMIT", {}); }
  // Calls PQexec directly because Run may throw. On a lost connection nothing is sent: the server
  // drops the open transaction itself.
  void Rollback() noexcept override {
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  const char* BigInt() const override { return "BIGINT"; }
  bool HasTable(const std::string& name) override {
    // to_regclass gives NULL for an unknown name instead of an error, which would abort the
    // transaction Migrate has open.
    const auto rows = Run("SELECT to_regclass($1)", {name});
    return !rows.empty() && rows[0][0].has_value();
  }

 private:
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& conninfo,
                                               const std::function<bool()>& cancelled) {
  return std::make_unique<Postgres>(conninfo, cancelled);
}

// Parses without connecting. The shown text also names the spool file (SpoolFor), so changing its
// form would leave records already spooled under the old name.
std::optional<PostgresUrl> ReadPostgresUrl(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    return std::nullopt;
  }
  PostgresUrl u;
  std::string user, host, port, db;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string key = o->keyword, value = o->val ? o->val : "";
    if (key == "password" && !value.empty()) u.password = true;
    if (key == "user") user = value;
    if (key == "host") host = value;
    if (key == "port") port = value;
    if (key == "dbname") db = value;
  }
  PQconninfoFree(options);
  const bool socket = host.find('/') != std::string::npos;  // a Unix socket's folder
  // A socket folder cannot stand in the host's place, so it moves to the query: host /run/pg, port
  // 5433 and database rec end in "/rec?host=/run/pg&port=5433".
  u.shown = "postgresql://" + (user.empty() ? "" : user + "@") + (socket ? "" : host) +
            (port.empty() || socket ? "" : ":" + port) + "/" + db +
            (socket ? "?host=" + host + (port.empty() ? "" : "&port=" + port) : "");
  return u;
}

}  // namespace records
