// The main of every test program: a fixed environment, whatever the caller's shell holds.
#include <gtest/gtest.h>

#include <cstdlib>

// Under LeakSanitizer: the font library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

// Under ThreadSanitizer: Qt's own locks are futexes that the sanitizer does not see (Debian's Qt
// is not built with it), so every hand-over through Qt's event queue looks like a race inside
// Qt. Races whose stacks stand in Qt are left out; those in our code alone are all reported.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n"
         "race:libfontconfig.so\n";
}

int main(int argc, char** argv) {
#ifdef _WIN32
  ::_putenv_s("LC_ALL", "C.UTF-8");
  ::_putenv_s("RADIOSET_PORTS", "");
#else
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("LC_ALL", "C.UTF-8", 1);  // serial error messages follow the locale
  ::unsetenv("RADIOSET_PORTS");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
