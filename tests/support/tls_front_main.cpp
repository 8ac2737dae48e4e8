// The tests' TLS front as a program, for the Windows build's tests under Wine, which cannot link
// it: tls-front MODE CERT KEY BACKEND_PORT [CLIENT_CA] listens on 127.0.0.1, prints its port and
// serves until SIGTERM or SIGINT. MODE: forward, require-client, tls11-only or flood (which
// sends without pause after the handshake; BACKEND_PORT is then not used).
#include <csignal>
#include <cstdio>
#include <string>

#include "tls_server.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: tls-front forward|require-client|tls11-only|flood CERT KEY BACKEND_PORT "
                 "[CA]\n");
    return 2;
  }
  const std::string mode = argv[1];
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the front's threads leave them to the wait below
  const TlsFront::Mode m = mode == "require-client" ? TlsFront::Mode::RequireClient
                           : mode == "tls11-only"   ? TlsFront::Mode::Tls11Only
                           : mode == "flood"        ? TlsFront::Mode::Flood
                                                    : TlsFront::Mode::Forward;
  TlsFront front(m, {argv[2], argv[3]}, std::stoi(argv[4]), argc > 5 ? argv[5] : "");
  std::printf("%d\n", front.Port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
