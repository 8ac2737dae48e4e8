// radioset-cli: the radio from scripts and on a provisioning bench.
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>

namespace {

HANDLE gCancel = nullptr;
HANDLE gFinished = nullptr;

// Ctrl-C, Ctrl-Break and a closing console raise the cancel: whatever waits ends its wait cleanly
// (a test still sends its stop request, a provisioning loop writes its last report line). A
// console that closes (or a logoff, a shutdown) ends the process as soon as this returns, so it
// waits for the run's end first, within the few seconds the system allows.
BOOL WINAPI OnControl(DWORD event) {
  ::SetEvent(gCancel);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    ::WaitForSingleObject(gFinished, 4500);
  return TRUE;
}

// The command line as the system has it, in UTF-8 (main's own is in the ANSI code page).
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  ::LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  gCancel = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  ::SetConsoleOutputCP(CP_UTF8);
  const int status = cli::Run(Arguments(), cli::SystemEnvironment(gCancel));
  std::cout.flush();
  std::cerr.flush();
  ::SetEvent(gFinished);
  return status;
}

#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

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
#endif
