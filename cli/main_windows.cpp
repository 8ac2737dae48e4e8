// radioset-cli: the radio from scripts and on a provisioning bench. Windows: a console program,
// its arguments in UTF-8 and Ctrl-C through the console's control handler.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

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
