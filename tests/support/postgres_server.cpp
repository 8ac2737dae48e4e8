/*
 * Sets up and drives a throwaway PostgreSQL cluster through its command-line programs, each run as
 * a child process whose nonzero exit becomes a test failure. The constructor creates the folder,
 * initialises the cluster, writes its configuration, picks a port and starts it; the destructor
 * stops the server before deleting the folder. Port and data outlive a stop, so a URL handed out
 * earlier works again after a restart. A separate listener stands in for a server that never
 * replies.
 */
#include "postgres_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "loopback.hpp"
#include "process.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

// As root, a file or folder the server must own: handed to the user postgres.
void GiveToServer(const std::string& path) {
  if (::geteuid() != 0) return;
  const passwd* pg = ::getpwnam("postgres");
  if (pg == nullptr || ::chown(path.c_str(), pg->pw_uid, pg->pw_gid) != 0)
    ADD_FAILURE() << "chown " << path;
}

}  // namespace

// A failure is recorded without throwing, so the caller carries on and gets whatever output there
// was.
std::string PostgresServer::Run(const std::vector<std::string>& argv) const {
  std::vector<std::string> all;
  if (::geteuid() == 0) all = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  const ProgramResult r = RunProgram(all, {}, 60000);
  if (r.exitCode != 0)
    ADD_FAILURE() << argv[0] << " failed (" << r.exitCode << "): " << r.out << r.err;
  return r.out;
}

PostgresServer::PostgresServer(const Options& options) {
  char pattern[] = "/tmp/radioset-pg-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  // Must precede initdb, which as root runs as postgres and creates data inside this folder.
  GiveToServer(dir_);
  Run({kBin + "initdb", "-D", dir_ + "/data", "-U", "radioset", "-A", "trust", "-E", "UTF8",
       "--no-sync", "--no-instructions"});
  // Appended, since PostgreSQL takes the last value of a repeated setting.
  std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
  conf << "listen_addresses = '127.0.0.1'\nunix_socket_directories = '" << dir_
       << "'\nfsync = off\nmax_connections = 100\n";
  if (!options.tlsCert.empty()) {
    // The server's own copies, the key readable by it alone as it insists.
    for (const auto& [from, to] :
         {std::pair{options.tlsCert, "server.crt"}, std::pair{options.tlsKey, "server.key"}}) {
      fs::copy_file(from, dir_ + "/data/" + to, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ + "/data/" + to, fs::perms::owner_read | fs::perms::owner_write);
      GiveToServer(dir_ + "/data/" + to);
    }
    conf << "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n";
    // Replaces initdb's rules: TCP without TLS matches no line and is refused, while the local
    // line keeps Psql working over the socket.
    std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all all trust\nhostssl all all 127.0.0.1/32 trust\n";
  }
  // Flushes the settings to disk before the server reads them.
  conf.close();
  port_ = FreeLoopbackPort();
  Start();
}

PostgresServer::~PostgresServer() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void PostgresServer::Start() {
  if (running_) return;
  Run({kBin + "pg_ctl", "-D", dir_ + "/data", "-o", "-p " + std::to_string(port_), "-l",
       dir_ + "/log", "-w", "-t", "60", "start"});
  running_ = true;
}

void PostgresServer::Stop() {
  if (!running_) return;
  // Immediate mode drops clients without a clean shutdown; the next start recovers from the log.
  Run({kBin + "pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "-t", "60", "stop"});
  running_ = false;
}

std::string PostgresServer::Url(const std::string& query) const {
  return "postgresql://radioset@127.0.0.1:" + std::to_string(port_) + "/postgres" +
         (query.empty() ? "" : "?" + query);
}

// Connects through the socket folder and prints bare rows, so "SELECT 1" gives "1" and a newline.
std::string PostgresServer::Psql(const std::string& sql) const {
  return Run({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-h", dir_, "-p", std::to_string(port_),
              "-U", "radioset", "-d", "postgres", "-c", sql});
}

// The zeroed address asks for port 0, so the system picks one and getsockname writes it back for
// the URL.
SilentRecordsServer::SilentRecordsServer() : listener(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The handshake is made by the system's backlog, and nothing ever answers.
  listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener, 4) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  url = "postgresql://radioset@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
        "/postgres?connect_timeout=60";
}

SilentRecordsServer::~SilentRecordsServer() {
  if (listener >= 0) ::close(listener);
}
