#pragma once
// A program run by a test: its arguments and environment, its standard output and error kept in
// files (readable while it runs), a signal, and a wait with a deadline.
#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
 public:
  // argv[0] is the program's path; env entries ("NAME=value") are added to the test's own.
  explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~ChildProcess();  // a child still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal) const;
  // True once the child has ended, waiting up to timeoutMs.
  bool Wait(int timeoutMs);
  int ExitCode() const { return exitCode_; }  // -1 while running or after a signal
  pid_t Pid() const { return pid_; }
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string outPath_;
  std::string errPath_;
};

struct ProgramResult {
  int exitCode = -1;  // -1: killed, or still running at the deadline
  std::string out;
  std::string err;
};
ProgramResult RunProgram(std::vector<std::string> argv, std::vector<std::string> env = {},
                         int timeoutMs = 30000);
