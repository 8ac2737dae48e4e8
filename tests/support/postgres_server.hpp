#pragma once
// A PostgreSQL 15 server of the test's own: initdb in a temporary folder, listening on a Unix
// socket there and on 127.0.0.1 at a port the system handed out, stopped (and its folder gone)
// with the object. As root it runs as the user postgres, since the server refuses root. Tests
// stop and start it again to take it away from a run.
#include <string>
#include <vector>

class PostgresServer {
 public:
  struct Options {
    // TLS required of every TCP client: the server's certificate and key (PEM files).
    std::string tlsCert = {}, tlsKey = {};
  };
  PostgresServer() : PostgresServer(Options{}) {}
  explicit PostgresServer(const Options& options);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The database's URL over TCP (user radioset, database postgres, trusted: no password), with
  // more query parameters when given ("sslmode=verify-full&sslrootcert=…").
  std::string Url(const std::string& query = "") const;
  int port() const { return port_; }
  void Stop();
  void Start();
  // Runs SQL as the owner through psql; its standard output.
  std::string Psql(const std::string& sql) const;

 private:
  std::string Run(const std::vector<std::string>& argv) const;
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
};

// A records server away in mid-connect: a loopback listener that takes the connection and never
// answers, and its URL, whose connect waits up to a minute. Closed with the object.
struct SilentRecordsServer {
  SilentRecordsServer();
  ~SilentRecordsServer();
  SilentRecordsServer(const SilentRecordsServer&) = delete;
  SilentRecordsServer& operator=(const SilentRecordsServer&) = delete;
  int listener = -1;
  bool listening = false;  // bound, listening and its port known
  std::string url;
};
