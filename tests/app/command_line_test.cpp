// The programs' command lines: help, version and refusals, with no display at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs a program with neither a display nor a platform plugin named; standard error goes to
// standard output when asked.
ProgramRun RunProgram(const std::string& program, const std::string& args, bool withStderr) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + program +
                              " " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CommandLine, HelpVersionAndRefusals) {
  const struct {
    const char* program;
    const char* args;
    bool withStderr;
    int status;
    const char* says;
  } cases[] = {
      {RADIOSET_PROGRAM, "--version", false, 0, "radioset 2.13\n"},
      {RADIOSET_PROGRAM, "--help", false, 0, "Usage: radioset [options]"},
      {RADIOSET_PROGRAM, "-h", false, 0, "RADIOSET_PORTS"},
      {RADIOSET_PROGRAM, "--bogus", true, 2, "radioset: Unknown option 'bogus'."},
      {RADIOSET_PROGRAM, "stray", true, 2, "unexpected argument 'stray'"},
      // No display and no platform named: a sentence, not Qt's abort.
      {RADIOSET_PROGRAM, "", true, 1,
       "radioset: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
       "radioset-cli works without one\n"},
      {RADIOSET_SIM_PROGRAM, "--version", false, 0, "radioset-sim 2.13\n"},
      {RADIOSET_SIM_PROGRAM, "--help", false, 0, "  --pull-plug-after N   close the pty"},
      {RADIOSET_SIM_PROGRAM, "--bogus", true, 2, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(c.program, c.args, c.withStderr);
    EXPECT_EQ(run.status, c.status) << c.program << " " << c.args;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.program << " " << c.args << ":\n"
                                                       << run.out;
  }
  EXPECT_TRUE(RunProgram(RADIOSET_PROGRAM, "--bogus", false).out.empty());  // usage to stderr
}

// The window program starts as a user starts it (its start-up threads, its fonts, its plugins),
// paints its window and ends when told to, on the offscreen platform.
TEST(CommandLine, TheWindowStartsAndPaints) {
  const ProgramRun run = RunProgram(
      "RADIOSET_QUIT_WHEN_SHOWN=1 QT_QPA_PLATFORM=offscreen "
      "HOME=/tmp XDG_CONFIG_HOME=/nonexistent " RADIOSET_PROGRAM,
      "", false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("painted at ", 0), 0u) << run.out;
}

}  // namespace
