// The tests' PostgreSQL server as a program of its own, for scripts/test-windows: prints the
// server's URL, serves until SIGTERM or SIGINT, then stops it and removes its folder.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>

#include "postgres_server.hpp"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  PostgresServer server;
  std::printf("%s\n", server.Url().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
