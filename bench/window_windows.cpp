// The window's figures on Windows (under Wine here): radioset_bench_window.exe, run by hand.
// Figures go to standard output; nothing here asserts a time.
#include "window_figures.hpp"
#include "window_fixture.hpp"

int main() {
  EnsureApplication();
  PrintWindowFigures("windows");
  return 0;
}
