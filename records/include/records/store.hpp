#pragma once
// A factory's records: every provisioned unit in a database, behind one small interface. Two
// engines: SQLite (one bench: a file, WAL, several processes at once) and PostgreSQL (a server
// that many benches share, through libpq), with one schema that the program creates and migrates.
// When the shared server is away, records go to a local spool (the SQLite schema) and are sent
// once it is back, each exactly once by its unit id. Plain C++, no Qt; every call is safe from
// several threads (one station each) and never builds SQL from text: values are parameters.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace records {

// The schema this program writes; a database of a newer one is refused, never written.
inline constexpr int kSchemaVersion = 1;

// A unit as its record holds it: what its report line holds, and the bench, the label and an id.
struct Unit {
  std::string unitId;        // made at the bench (NewUnitId): 32 hex digits
  std::string bench;         // the host name, or --bench
  std::string label;         // the scanned label; "" without one
  bool labelChecked = true;  // false: the label could not be checked against the records
  std::string station, device;
  std::string usb;             // the report's "usb" object as JSON, or ""
  std::string started, ended;  // UTC, 2027-01-03T12:00:00.000Z
  int64_t ms = 0;
  std::string result;       // ok, mismatch, failed, interrupted, already provisioned
  std::string failureKind;  // the exit's kind (no-answer, port, ...); "" when it passed
  std::string failure;      // the failure in words; "" when it passed
  std::string fileKind;     // table or profile
  std::string file, sha256;
  std::string settings;  // the report's "settings" object as JSON
  std::string toolVersion;
};

// Why a store cannot do what it was asked, by kind.
class RecordsError : public std::runtime_error {
 public:
  enum class Kind : uint8_t {
    Unreachable,  // the server cannot be reached or went away
    Refused,      // a newer schema, a password in the URL, a URL of no engine
    Failed,       // the database refused the write (a full disk, a read-only file, a role)
    Cancelled,    // the operator asked to stop (Ctrl-C) while a connect waited
  };
  RecordsError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Who holds a label: the bench and station, and when (a passed unit's end, or a claim's start).
struct Holder {
  std::string bench, station, when;
  bool passed = false;  // a unit with this label passed; else one is under way (or was cut off)
};
struct Claim {
  enum class Kind : uint8_t { Ours, Held, Unchecked } kind = Kind::Ours;
  Holder holder;       // Held
  std::string reason;  // Unchecked: why the records could not be asked
};

struct Filter {
  std::string label = {}, bench = {}, station = {}, result = {};
  std::string since = {}, until = {};  // UTC texts as the records hold them; compared as texts
  int limit = 0;                       // 0: every record
};

class Store {
 public:
  virtual ~Store() = default;
  // Where the records go, for the operator ("sqlite:/home/…/records.db",
  // "postgresql://bench@db.example/factory"); never a password.
  virtual std::string Name() const = 0;
  // Takes a label for a unit before anything is written to its radio, in one transaction against
  // every other bench: Ours, or Held by a unit that passed (again: taken all the same) or by one
  // under way, or Unchecked when the records cannot be reached.
  virtual Claim ClaimLabel(const std::string& label, const Unit& unit, bool again) = 0;
  // Commits the unit's record before it counts; a record of that unit id already there stays as
  // it is. A unit that did not pass gives its label back. What the operator should be told
  // once ("the server is away: records go to …"), or "".
  virtual std::string Record(const Unit& unit) = 0;
  virtual std::vector<Unit> Query(const Filter& filter) = 0;
  // The units per bench and day with how many passed, and the failures by kind, of the records
  // the filter keeps (counted by the database).
  struct Day {
    std::string bench, day;
    int64_t units = 0, passed = 0;
  };
  struct Summary {
    std::vector<Day> days;
    std::vector<std::pair<std::string, int64_t>> failures;  // kind, count
  };
  virtual Summary Summarize(const Filter& filter) = 0;
  // Sends what a spool holds to the server, each record once; how many were sent and how many
  // are still waiting. A store without a spool has nothing to send.
  struct Sent {
    int sent = 0, waiting = 0;
  };
  virtual Sent Sync() { return {}; }
};

// Where a store keeps its files when the URL names none.
struct Places {
  std::string defaultDatabase;  // $XDG_DATA_HOME/radioset/records.db, %LOCALAPPDATA%\…
  std::string spoolFolder;      // beside it: one spool per server
  // Asked while a connect to a server waits: true ends it at once (RecordsError::Cancelled).
  std::function<bool()> cancelled = {};
};

// "" or "sqlite:PATH" (SQLite), "postgresql://…" or "postgres://…" (PostgreSQL, with libpq's
// URL form, service file, .pgpass and environment). Throws RecordsError: Refused for a password
// written in the URL or a database of a newer schema, Failed for a file that cannot be made.
// A PostgreSQL server that cannot be reached is no error: its store spools until it is back.
std::unique_ptr<Store> Open(const std::string& url, const Places& places);

// A new unit id: 128 random bits as 32 hex digits.
std::string NewUnitId();

}  // namespace records
