/*
 * Starts a child with posix_spawn and follows it through a pidfd, its output going to two
 * temporary files. The constructor makes the files before the spawn, Wait reaps the child once and
 * records its exit code, and the destructor kills what has not been reaped, then deletes the
 * files. RunProgram puts these steps together for a single call.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// mkstemp creates the file, so the name is taken before the child opens it.
std::string TempPath(const char* what) {
  std::string path = "/tmp/radioset-child-" + std::string(what) + "-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env)
    : outPath_(TempPath("out")), errPath_(TempPath("err")) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  for (std::string& added : env) {
    const std::string name = added.substr(0, added.find('=') + 1);
    // The name keeps its '=', so HOME=/x replaces HOME= but leaves HOMEDIR= alone.
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(std::move(added));
  }
  // These point into argv and environment, which must not change until the spawn.
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  // A pidfd becomes readable when the child ends, which gives Wait something to poll with a
  // timeout.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    Wait(10000);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  ::unlink(outPath_.c_str());
  ::unlink(errPath_.c_str());
}

void ChildProcess::Signal(int signal) const {
  if (!ended_) ::kill(pid_, signal);
}

bool ChildProcess::Wait(int timeoutMs) {
  if (ended_) return true;
  pollfd p{pidFd_, POLLIN, 0};
  if (pidFd_ >= 0 && ::poll(&p, 1, timeoutMs) == 0) return false;
  int status = 0;
  // Without a pidfd there is no waiting: WNOHANG only asks whether the child has ended.
  if (::waitpid(pid_, &status, pidFd_ >= 0 ? 0 : WNOHANG) != pid_) return false;
  ended_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string ChildProcess::Out() const {
  return ReadAll(outPath_);
}
std::string ChildProcess::Err() const {
  return ReadAll(errPath_);
}

ProgramResult RunProgram(std::vector<std::string> argv, std::vector<std::string> env,
                         int timeoutMs) {
  ChildProcess child(std::move(argv), std::move(env));
  ProgramResult r;
  // At the deadline exitCode stays -1 and the output so far is kept; child's destructor then kills
  // it.
  if (child.Wait(timeoutMs)) r.exitCode = child.ExitCode();
  r.out = child.Out();
  r.err = child.Err();
  return r;
}
