// The records' store with the real engines: SQLite files, and a PostgreSQL 15 server of the test's
// own, stopped in the middle of a run, behind TLS with a CA that does not sign it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "as_user.hpp"
#include "postgres_server.hpp"
#include "process.hpp"
#include "records/store.hpp"
#include "test_directory.hpp"

namespace fs = std::filesystem;

namespace {

records::Unit UnitOf(const std::string& label, const std::string& result = "ok",
                     const std::string& bench = "bench-1") {
  records::Unit u;
  u.unitId = records::NewUnitId();
  u.bench = bench;
  u.label = label;
  u.station = "/dev/ttyUSB0";
  u.device = "/dev/ttyUSB0";
  u.started = "2027-01-03T08:00:00.000Z";
  u.ended = "2027-01-03T08:00:02.500Z";
  u.ms = 2500;
  u.result = result;
  u.failureKind = result == "ok" ? "" : "no-answer";
  u.failure = result == "ok" ? "" : "the radio did not answer";
  u.fileKind = "table";
  u.file = "t.ini";
  u.sha256 = std::string(64, 'a');
  u.settings = R"({"channel":5})";
  u.toolVersion = "2.13";
  return u;
}

class Records : public ::testing::Test {
 protected:
  records::Places Places() const { return {dir_.Path("records.db"), dir_.Path("spools")}; }
  std::unique_ptr<records::Store> Sqlite() { return records::Open("", Places()); }
  TestDirectory dir_{"radioset-records"};
};

// A label is one unit's: taken before its radio is written, given back when the unit did not
// pass, held for good once it passed (unless taken again); each label comes back as it went in,
// whatever it holds.
void ClaimsAndLabels(records::Store& store, const std::string& bench) {
  const records::Unit first = UnitOf("RS-1001", "ok", bench);
  ASSERT_EQ(store.ClaimLabel(first.label, first, false).kind, records::Claim::Kind::Ours);
  records::Unit second = UnitOf("RS-1001", "ok", "bench-2");
  const records::Claim busy = store.ClaimLabel(second.label, second, false);
  EXPECT_EQ(busy.kind, records::Claim::Kind::Held);
  EXPECT_EQ(busy.holder.bench, bench);
  EXPECT_FALSE(busy.holder.passed);  // under way
  store.Record(first);
  const records::Claim done = store.ClaimLabel(second.label, second, false);
  EXPECT_EQ(done.kind, records::Claim::Kind::Held);
  EXPECT_TRUE(done.holder.passed);
  EXPECT_EQ(done.holder.when, first.ended);
  EXPECT_EQ(store.ClaimLabel(second.label, second, true).kind, records::Claim::Kind::Ours);

  // A unit that failed gives its label back.
  const records::Unit failed = UnitOf("RS-1002", "failed", bench);
  ASSERT_EQ(store.ClaimLabel(failed.label, failed, false).kind, records::Claim::Kind::Ours);
  store.Record(failed);
  const records::Unit retry = UnitOf("RS-1002", "ok", "bench-2");
  EXPECT_EQ(store.ClaimLabel(retry.label, retry, false).kind, records::Claim::Kind::Ours);

  for (const std::string& label :
       {std::string("O'Brien \"quoted\"; DROP TABLE units; --"), std::string("a\x01\x1b[2J\tb"),
        std::string(10 * 1024, 'L'), std::string("标签-电台")}) {
    const records::Unit u = UnitOf(label, "ok", bench);
    ASSERT_EQ(store.ClaimLabel(label, u, false).kind, records::Claim::Kind::Ours);
    store.Record(u);
    const std::vector<records::Unit> back = store.Query({.label = label});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].label, label);
    EXPECT_EQ(back[0].unitId, u.unitId);
  }
  EXPECT_EQ(store.Query({.bench = bench}).size(), 6u);  // the tables are all still there
  // A record of a unit id that is there already stays as it is.
  records::Unit again = first;
  again.result = "failed";
  store.Record(again);
  const auto history = store.Query({.label = "RS-1001"});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].result, "ok");
  const records::Store::Summary s = store.Summarize({.bench = bench});
  ASSERT_EQ(s.days.size(), 1u);
  EXPECT_EQ(s.days[0].day, "2027-01-03");
  EXPECT_EQ(s.days[0].units, 6);
  EXPECT_EQ(s.days[0].passed, 5);
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0], (std::pair<std::string, int64_t>{"no-answer", 1}));
}

TEST_F(Records, SqliteKeepsClaimsRecordsAndLabelsWhateverTheyHold) {
  auto store = Sqlite();
  EXPECT_EQ(store->Name(), "sqlite:" + dir_.Path("records.db"));
  ClaimsAndLabels(*store, "bench-1");
  // Another process's view of the same file (WAL: both at once).
  EXPECT_EQ(Sqlite()->Query({.label = "RS-1001"}).size(), 1u);
}

// Several benches' processes on one PC write one file at once: each waits its turn, none is lost.
TEST_F(Records, SeveralWritersShareOneSqliteFile) {
  Sqlite();  // the schema made
  std::vector<std::thread> benches;
  for (int b = 0; b < 4; ++b) {
    benches.emplace_back([&, b] {
      auto store = Sqlite();  // a connection of its own, as another process has
      for (int i = 0; i < 25; ++i)
        store->Record(UnitOf("W-" + std::to_string(b) + "-" + std::to_string(i), "ok",
                             "bench-" + std::to_string(b)));
    });
  }
  for (std::thread& t : benches) t.join();
  EXPECT_EQ(Sqlite()->Query({}).size(), 100u);
}

// A database of a newer schema than the program knows is refused, never written; so is a
// password written into a server's URL, and a URL of no engine.
TEST_F(Records, ANewerSchemaAPasswordInTheUrlAndAnUnknownEngineAreRefused) {
  Sqlite();  // the schema made
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.Path("records.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO radioset_schema VALUES (2)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto size = fs::file_size(dir_.Path("records.db"));
  const struct {
    std::string url;
    const char* says;
  } cases[] = {
      {"", "newer than this program writes (1): nothing is written"},
      {"postgresql://bench:s3cret@db.example/factory", "a password written in the URL is refused"},
      {"postgresql://bench@db.example/factory?password=s3cret", "put it in ~/.pgpass"},
      {"mysql://db.example/factory", "names no records engine"},
  };
  for (const auto& c : cases) {
    try {
      records::Open(c.url, Places());
      ADD_FAILURE() << c.url;
    } catch (const records::RecordsError& e) {
      EXPECT_EQ(e.kind(), records::RecordsError::Kind::Refused);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(fs::file_size(dir_.Path("records.db")), size);
}

// A file the user may not write, and a disk that fills: said, by kind, never taken as kept.
TEST_F(Records, AReadOnlyOrFullDatabaseSaysSo) {
  if (RerunAsOrdinaryUser()) return;
  {
    auto store = Sqlite();
    store->Record(UnitOf("RS-1"));
  }
  ::chmod(dir_.Path("records.db").c_str(), 0444);
  ::chmod(dir_.path().c_str(), 0555);
  try {
    Sqlite()->Record(UnitOf("RS-2"));
    ADD_FAILURE() << "a read-only database took a record";
  } catch (const records::RecordsError& e) {
    EXPECT_EQ(e.kind(), records::RecordsError::Kind::Failed);
    EXPECT_NE(std::string(e.what()).find("cannot be written"), std::string::npos) << e.what();
  }
  ::chmod(dir_.path().c_str(), 0755);
  // A full disk: a file size limit in a child process (the write that passes it fails as a full
  // disk's does).
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      auto store = records::Open("sqlite:" + dir_.Path("full.db"), Places());
      for (int i = 0; i < 100000; ++i) store->Record(UnitOf("RS-" + std::to_string(i)));
      ::_exit(2);
    } catch (const records::RecordsError& e) {
      const std::string what = e.what();
      const bool said = what.find("the disk is full") != std::string::npos ||
                        what.find("cannot be written") != std::string::npos;
      if (!said) std::fprintf(stderr, "%s\n", what.c_str());
      ::_exit(e.kind() == records::RecordsError::Kind::Failed && said &&
                      what.find("full.db") != std::string::npos
                  ? 0
                  : 3);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Records, PostgresqlKeepsClaimsRecordsAndLabelsWhateverTheyHold) {
  PostgresServer server;
  auto store = records::Open(server.Url(), Places());
  EXPECT_EQ(store->Name(),
            "postgresql://radioset@127.0.0.1:" + std::to_string(server.port()) + "/postgres");
  ClaimsAndLabels(*store, "bench-1");
  server.Psql("INSERT INTO radioset_schema VALUES (2)");
  try {
    records::Open(server.Url(), Places())->Record(UnitOf("RS-9"));
    ADD_FAILURE() << "a newer schema took a record";
  } catch (const records::RecordsError& e) {
    EXPECT_NE(std::string(e.what()).find("newer than this program writes"), std::string::npos);
  }
}

// Two benches racing for one label: exactly one takes it.
TEST_F(Records, TwoBenchesRacingForOneLabelOnlyOneTakesIt) {
  PostgresServer server;
  records::Open(server.Url(), Places());  // the schema made
  for (int round = 0; round < 5; ++round) {
    const std::string label = "RACE-" + std::to_string(round);
    std::atomic<int> ours{0};
    std::vector<std::thread> benches;
    for (int b = 0; b < 4; ++b) {
      benches.emplace_back([&, b] {
        auto store = records::Open(server.Url(), Places());
        const records::Unit u = UnitOf(label, "ok", "bench-" + std::to_string(b));
        if (store->ClaimLabel(label, u, false).kind == records::Claim::Kind::Ours) ++ours;
      });
    }
    for (std::thread& t : benches) t.join();
    EXPECT_EQ(ours, 1) << label;
  }
}

// The server goes away in the middle of a run: the records go to the spool, and every one reaches
// the server once it is back, by a sync or by the next record, exactly once.
TEST_F(Records, AServerThatGoesAwaySpoolsAndEveryRecordArrivesOnce) {
  PostgresServer server;
  auto store = records::Open(server.Url(), Places());
  EXPECT_EQ(store->Record(UnitOf("RS-1")), "");
  server.Stop();
  const std::string said = store->Record(UnitOf("RS-2"));
  EXPECT_NE(said.find("cannot be reached"), std::string::npos) << said;
  EXPECT_NE(said.find("records sync"), std::string::npos) << said;
  EXPECT_EQ(store->Record(UnitOf("RS-3")), "");  // said once
  const records::Claim unchecked = store->ClaimLabel("RS-4", UnitOf("RS-4"), false);
  EXPECT_EQ(unchecked.kind, records::Claim::Kind::Unchecked);
  EXPECT_THROW(store->Sync(), records::RecordsError);
  // A sync cut off after the server's commit, before the spool forgot: the record is not taken
  // twice.
  server.Start();
  // The server seen from elsewhere (its own spool).
  auto direct = records::Open(server.Url(), {"", dir_.Path("elsewhere")});
  const std::vector<records::Unit> spooled = [&] {
    return records::Open(
               "sqlite:" +
                   [&] {
                     for (const auto& f : fs::directory_iterator(dir_.Path("spools")))
                       if (f.path().extension() == ".db") return f.path().string();
                     return std::string();
                   }(),
               Places())
        ->Query({});
  }();
  ASSERT_EQ(spooled.size(), 2u);
  direct->Record(spooled[0]);
  const records::Store::Sent sent = store->Sync();
  EXPECT_EQ(sent.sent, 2);
  EXPECT_EQ(sent.waiting, 0);
  const std::vector<records::Unit> all = direct->Query({});
  ASSERT_EQ(all.size(), 3u);
  for (const char* label : {"RS-1", "RS-2", "RS-3"})
    EXPECT_EQ(direct->Query({.label = label}).size(), 1u) << label;
  // Spooled in one run, sent by the next one's first record.
  server.Stop();
  auto run1 = records::Open(server.Url(), Places());
  run1->Record(UnitOf("RS-5"));
  server.Start();
  auto run2 = records::Open(server.Url(), Places());
  EXPECT_NE(run2->Record(UnitOf("RS-6")).find("1 spooled records sent"), std::string::npos);
  EXPECT_EQ(direct->Query({}).size(), 5u);
}

// Ctrl-C while a connect waits for a server that never answers ends the wait at once: the record
// goes to the spool, nothing is lost.
TEST_F(Records, ACancelEndsAConnectThatWaits) {
  const SilentRecordsServer silent;
  ASSERT_TRUE(silent.listening);
  records::Places places = Places();
  places.cancelled = [] { return true; };
  auto store = records::Open(silent.url, places);
  const std::string said = store->Record(UnitOf("RS-1"));
  EXPECT_NE(said.find("(cancelled)"), std::string::npos) << said;
}

// A server that requires TLS, verified against a CA that did not sign it: not trusted, said with
// libpq's reason, and the records kept in the spool.
TEST_F(Records, AServerBehindTlsWithAWrongCaIsNotTrusted) {
  const auto make = [&](const std::string& name, const std::string& cn) {
    const ProgramResult r = RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "2", "-subj", "/CN=" + cn, "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", dir_.Path(name + ".key"), "-out", dir_.Path(name + ".pem")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  make("server", "db.example");
  make("other", "other-ca");
  PostgresServer server({.tlsCert = dir_.Path("server.pem"), .tlsKey = dir_.Path("server.key")});
  auto good = records::Open(
      server.Url("sslmode=verify-full&sslrootcert=" + dir_.Path("server.pem")), Places());
  EXPECT_EQ(good->Record(UnitOf("TLS-1")), "");
  auto wrong = records::Open(
      server.Url("sslmode=verify-full&sslrootcert=" + dir_.Path("other.pem")), Places());
  const records::Claim claim = wrong->ClaimLabel("TLS-2", UnitOf("TLS-2"), false);
  EXPECT_EQ(claim.kind, records::Claim::Kind::Unchecked);
  EXPECT_NE(claim.reason.find("certificate verify failed"), std::string::npos) << claim.reason;
  EXPECT_NE(wrong->Record(UnitOf("TLS-2")).find("records go to"), std::string::npos);
  EXPECT_EQ(good->Query({}).size(), 1u);
}

}  // namespace
