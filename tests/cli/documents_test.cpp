// The manual page, the shell's completion and the README are written by hand: each names what the
// program's tables hold (the schemes, the rates, the parities, the defaults), and this says when
// one of them no longer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options.hpp"
#include "radio/client.hpp"
#include "serial/errors.hpp"
#include "serial/schemes.hpp"

namespace {

// Checks two hand-written text files against the tables compiled into the program. FileText loads
// each file whole, Joined spells a table the way that file lists it, and the test searches the
// file for the resulting phrases.
std::string FileText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "1200, 2400 or 38400" (the man page) and "1200 2400 38400" (the completion).
template <class List>
std::string Joined(const List& items, const std::string& between, const std::string& last) {
  std::string text;
  // The first item gets nothing before it, the last one gets "last", the others "between". With ",
  // " and " or ", the items 1200, 2400 and 38400 become "1200, 2400 or 38400".
  size_t i = 0;
  for (const auto& item : items) {
    // Going through a stream lets the same code take numbers, such as the rates, and names, such
    // as the parities.
    std::ostringstream one;
    one << item;
    text += (i == 0 ? "" : i + 1 == std::size(items) ? last : between) + one.str();
    ++i;
  }
  return text;
}

TEST(Documents, TheManualPageAndTheCompletionNameWhatTheProgramsTablesHold) {
  const std::string manual = FileText(RADIOSET_CLI_MANUAL);
  const std::string completion = FileText(RADIOSET_CLI_COMPLETION);
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(completion.empty());
  const cli::Options defaults;
  const std::string lowerParity = radio::kParityNames[static_cast<size_t>(defaults.parity)];
  const std::string expectedInManual[] = {
      Joined(radio::kRates, ", ", " or ") + " (default " + std::to_string(defaults.baud) + ").",
      Joined(radio::kParityNames, ", ", " or ") + " (default " + lowerParity + ").",
      "line time (default " + std::to_string(defaults.timeoutMs) + ").",
      "request (default " + std::to_string(defaults.retries) + ").",
  };
  for (const std::string& text : expectedInManual)
    EXPECT_NE(manual.find(text), std::string::npos) << "the manual page lacks: " << text;
  std::string schemes;
  for (const serial::Scheme& scheme : serial::Schemes()) {
    if (scheme.offered) schemes += (schemes.empty() ? "" : " ") + std::string(scheme.prefix);
  }
  const std::string expectedInCompletion[] = {
      "compgen -W \"" + Joined(radio::kRates, " ", " ") + "\"",
      "compgen -W \"" + Joined(radio::kParityNames, " ", " ") + "\"",
      "schemes=\"" + schemes + "\"",
  };
  for (const std::string& text : expectedInCompletion)
    EXPECT_NE(completion.find(text), std::string::npos) << "the completion lacks: " << text;
  // The failures a network port's open reports to scripts, all of them, in their order.
  std::vector<std::string_view> failures;
  for (const serial::NetworkFailureKind& k : serial::NetworkFailureKinds())
    failures.push_back(k.name);
  std::string flowing = manual;
  std::replace(flowing.begin(), flowing.end(), '\n', ' ');
  const std::string failureList = Joined(failures, ", ", " or ") + ".";
  EXPECT_NE(flowing.find(failureList), std::string::npos)
      << "the manual page lacks: " << failureList;
  const std::string readme = FileText(RADIOSET_README);
  for (const serial::Scheme& scheme : serial::Schemes()) {
    if (scheme.offered) {
      EXPECT_NE(manual.find("\\fB" + std::string(scheme.prefix)), std::string::npos)
          << scheme.prefix;
      EXPECT_NE(readme.find(std::string(scheme.prefix)), std::string::npos) << scheme.prefix;
    }
  }
  // Every option the parser reads, in the manual page (troff writes "-" as "\-") and offered by
  // the completion.
  for (const std::string_view option : cli::OptionNames()) {
    std::string troff;
    for (const char c : option) troff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(troff), std::string::npos) << "the manual page lacks " << option;
    EXPECT_NE(completion.find(std::string(option)), std::string::npos)
        << "the completion lacks " << option;
  }
}

}  // namespace
