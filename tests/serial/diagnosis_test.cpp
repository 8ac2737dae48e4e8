// Why a port would not open, as the user nobody meets it: the hint names a group only where
// joining it would help.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "as_user.hpp"
#include "serial/diagnosis.hpp"
#include "test_directory.hpp"
#include "tty_linux.hpp"

namespace {

struct Case {
  const char* name;
  bool device;  // a character device (the null device's numbers), else a regular file
  mode_t mode;
  const char* group;
  const char* hintGroup;  // the group the hint names, or "" when only the owner may open it
};

constexpr Case kCases[] = {
    {"dialout-rw", true, 0660, "dialout", "dialout"},
    {"owner-only", true, 0600, "root", ""},
    {"root-group", true, 0660, "root", ""},  // joining root's group is no advice to give
    {"group-read-only", true, 0640, "dialout", ""},
    {"dialout-no-access", true, 0600, "dialout", ""},
    {"not-a-device", false, 0640, "dialout", ""},  // a file, not a port: no group to join
};

TEST(PortDiagnosis, APermissionHintByModeOwnerAndGroup) {
  // Root makes the nodes (root:group, mode), then the test itself runs as nobody.
  if (::geteuid() == 0) {
    const TestDirectory nodes("radioset-nodes");
    for (const Case& c : kCases) {
      const std::string path = nodes.Path(c.name);
      if (c.device) {
        ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | c.mode, ::makedev(1, 3)), 0) << path;
      } else {
        std::ofstream(path) << "x";
      }
      const group* g = ::getgrnam(c.group);
      ASSERT_NE(g, nullptr) << c.group;
      ASSERT_EQ(::chown(path.c_str(), 0, g->gr_gid), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    ::setenv("RADIOSET_TEST_NODES", nodes.path().c_str(), 1);
    RerunAsOrdinaryUser();
    ::unsetenv("RADIOSET_TEST_NODES");
    return;
  }
  const char* dir = std::getenv("RADIOSET_TEST_NODES");
  if (dir == nullptr) GTEST_SKIP() << "making device nodes needs root";
  for (const Case& c : kCases) {
    const std::string path = (std::filesystem::path(dir) / c.name).string();
    serial::PosixTtyBackend backend([&](int) { return path; });
    try {
      backend.Open(1, serial::LineSettings{});
      ADD_FAILURE() << c.name << " opened";
    } catch (const serial::CommError& e) {
      const serial::PortDiagnosis d = serial::Diagnose(e);
      EXPECT_EQ(d.device, path);
      EXPECT_EQ(d.reason(), "Permission denied") << c.name;
      EXPECT_EQ(d.group, c.hintGroup) << c.name;
      EXPECT_EQ(d.ownerOnly, *c.hintGroup == '\0') << c.name;
      EXPECT_EQ(d.owner, d.ownerOnly ? "root" : "") << c.name;
    }
  }
}

// A busy port names every process that holds it, the one that uses it before a pseudo-terminal's
// other end (a simulated radio holds the master and the device too), read from a /proc of the
// test's own making.
TEST(PortDiagnosis, EveryHolderOfABusyPortUsersFirst) {
  namespace fs = std::filesystem;
  TestDirectory dir("radioset-holders");
  const fs::path device = dir.Path("pts-7"), proc = dir.Path("proc");
  std::ofstream(device.string()) << "";
  const struct {
    const char* pid;
    const char* comm;
    std::vector<std::string> fds;
  } processes[] = {
      {"100", "radioset-sim", {"/dev/ptmx", device.string()}},
      {"200", "radioset", {"/dev/null", device.string()}},
      {"300", "bash", {"/dev/null"}},
  };
  for (const auto& p : processes) {
    fs::create_directories(proc / p.pid / "fd");
    std::ofstream((proc / p.pid / "comm").string()) << p.comm << "\n";
    for (size_t i = 0; i < p.fds.size(); ++i)
      fs::create_symlink(p.fds[i], proc / p.pid / "fd" / std::to_string(i + 3));
  }
  fs::create_directories(proc / "self");  // not a process number
  const serial::PortDiagnosis d = serial::Diagnose(
      serial::CommError(serial::CommErrorCode::CannotOpen, EBUSY, device.string()), proc.string());
  ASSERT_EQ(d.holders.size(), 2u);
  EXPECT_EQ(d.holders[0].pid, 200);
  EXPECT_EQ(d.holders[0].name, "radioset");
  EXPECT_EQ(d.holders[1].pid, 100);
  EXPECT_EQ(d.holders[1].name, "radioset-sim");
}

// A network open says what happened in its own words, which the errno behind them would blur; a
// device's open keeps the system's.
TEST(PortDiagnosis, ANetworkOpenKeepsItsNamedReason) {
  using serial::CommError;
  using serial::CommErrorCode;
  const auto stalled = CommError(CommErrorCode::CannotOpen, ETIMEDOUT, "tcp+tls://127.0.0.1:1",
                                 "the server did not finish the TLS handshake in time")
                           .Because(serial::NetworkFailure::TimedOut);
  EXPECT_EQ(serial::Diagnose(stalled).reason(),
            "the server did not finish the TLS handshake in time");
  const auto closed = CommError(CommErrorCode::CannotOpen, ECONNRESET, "tcp+tls://127.0.0.1:1",
                                "the server closed the connection during the TLS handshake")
                          .Because(serial::NetworkFailure::Closed);
  EXPECT_EQ(serial::Diagnose(closed).reason(),
            "the server closed the connection during the TLS handshake");
  const auto refused = CommError(CommErrorCode::CannotOpen, ECONNREFUSED, "tcp://127.0.0.1:1", "")
                           .Because(serial::NetworkFailure::Refused);
  EXPECT_EQ(serial::Diagnose(refused).reason(), "Connection refused");
  const CommError denied(CommErrorCode::CannotOpen, EACCES, "/dev/ttyS0", "");
  EXPECT_EQ(serial::Diagnose(denied).reason(), "Permission denied");
}

}  // namespace
