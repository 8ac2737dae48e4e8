// radioset-cli: the radio from scripts and on a provisioning bench. POSIX: Ctrl-C and SIGTERM
// through a pipe the waits watch.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace {

int gCancelWrite = -1;

// Ctrl-C and SIGTERM make the cancel pipe readable: whatever waits ends its wait cleanly (a test
// still sends its stop request, a provisioning loop writes its last report line).
void OnSignal(int) {
  const char one = 1;
  [[maybe_unused]] const ssize_t n = ::write(gCancelWrite, &one, 1);
}

}  // namespace

int main(int argc, char** argv) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gCancelWrite = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A report past a file size limit fails its write (EFBIG) and is said so; it ends no program.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return cli::Run(args, cli::SystemEnvironment(fds[0]));
}
