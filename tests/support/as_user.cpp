#include "as_user.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

unsigned OrdinaryUserId() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

unsigned OrdinaryGroupId() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

namespace {

// The child that may start no thread is told so by this variable.
constexpr const char* kWithoutThreads = "RADIOSET_TEST_WITHOUT_THREADS";

// Runs the current test again in a child process (as nobody when root runs it; without new
// threads when asked), records a failure unless it passed.
void Rerun(bool withoutThreads) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // Everything the child needs is made before the fork: after it, only system calls.
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find this test program";
    return;
  }
  const bool root = ::geteuid() == 0;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (!root || (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0))
      env.push_back(v);
  }
  if (root) env.push_back("HOME=/tmp");
  if (withoutThreads) {
    env.push_back(std::string(kWithoutThreads) + "=1");
    // The leak checker needs a thread of its own at exit, which that child cannot start.
    const auto asan = std::find_if(env.begin(), env.end(), [](const std::string& v) {
      return v.rfind("ASAN_OPTIONS=", 0) == 0;
    });
    if (asan == env.end())
      env.push_back("ASAN_OPTIONS=detect_leaks=0");
    else
      *asan += ":detect_leaks=0";
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string arg0 = self;
  std::string arg1 = filter;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const uid_t uid = OrdinaryUserId();
  const gid_t gid = OrdinaryGroupId();
  // No process or thread more for this user (root is not held to it, hence nobody).
  const rlimit none{0, 0};

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                 ::setresuid(uid, uid, uid) != 0)) {
      ::_exit(126);
    }
    if (withoutThreads && ::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(125);
    ::execve(self, argv, envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << test->name() << (withoutThreads ? " without new threads: " : " as the user nobody: ")
      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

bool RerunAsOrdinaryUser() {
  if (::geteuid() != 0) return false;
  Rerun(false);
  return true;
}

bool RerunWithoutNewThreads() {
  const char* marker = std::getenv(kWithoutThreads);
  if (marker != nullptr && std::string(marker) == "1") return false;
  Rerun(true);
  return true;
}
