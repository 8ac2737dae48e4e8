// The Windows half of `radioset_bench windows`: radioset-cli's read-table in-process on a COM
// port, the best of five, in ms on standard output. Under Wine the port is the Linux bench's
// paced simulated radio; the program's own start is not counted.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "cli.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: radioset_bench_windows COMn\n");
    return 2;
  }
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    std::ostringstream out, err;
    cli::Environment env = cli::SystemEnvironment(nullptr);
    env.out = &out;
    env.err = &err;
    const auto start = std::chrono::steady_clock::now();
    const int code = cli::Run({"-p", argv[1], "read-table"}, env);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) {
      std::fprintf(stderr, "read-table failed (%d): %s", code, err.str().c_str());
      return 1;
    }
    if (ms < best) best = ms;
  }
  std::printf("%.1f\n", best);
  return 0;
}
