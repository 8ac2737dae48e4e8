// The main of every test program: a fixed environment, whatever the caller's shell holds.
#include <gtest/gtest.h>

#include <cstdlib>

// Under LeakSanitizer: the font library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("LC_ALL", "C.UTF-8", 1);  // serial error messages follow the locale
  ::unsetenv("RADIOSET_PORTS");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
