// The command line: --hidden, --version and --help as exact words anywhere, every
// other argument ignored.

#include "app/shell/command_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.hpp"

namespace tovrin::app {
namespace {

using Arguments = std::vector<std::string>;

// Checks how read_command_line turns the arguments into one ask and a separate hidden flag, and
// what version_text and usage_text return for printing. The near misses in the table, such as
// another case, an added value or a leading space, must leave the defaults: Run and not hidden.
TEST(CommandLine, OnlyTheExactWordsAnywhereCount) {
  struct Case {
    Arguments arguments;
    // The earlier of --version and --help decides: {"--help", "--version"} gives PrintHelp, the
    // reverse order PrintVersion.
    CommandLineAsk ask;
    // Independent of the ask: {"--hidden", "--version"} gives PrintVersion and still true.
    bool hidden;
  };
  const Case cases[] = {
      {{}, CommandLineAsk::Run, false},
      {{"--hidden"}, CommandLineAsk::Run, true},
      {{"one", "--hidden", "three"}, CommandLineAsk::Run, true},
      {{"--HIDDEN"}, CommandLineAsk::Run, false},
      {{"--hidden=1"}, CommandLineAsk::Run, false},
      {{"-hidden"}, CommandLineAsk::Run, false},
      {{" --hidden"}, CommandLineAsk::Run, false},
      {{"hidden"}, CommandLineAsk::Run, false},
      {{"--verbose", "x"}, CommandLineAsk::Run, false},
      {{"--version"}, CommandLineAsk::PrintVersion, false},
      {{"--hidden", "--version"}, CommandLineAsk::PrintVersion, true},
      {{"x", "--help"}, CommandLineAsk::PrintHelp, false},
      {{"--help", "--version"}, CommandLineAsk::PrintHelp, false},
      {{"--version", "--help"}, CommandLineAsk::PrintVersion, false},
      {{"-v"}, CommandLineAsk::Run, false},
      {{"-h"}, CommandLineAsk::Run, false},
      {{"--Version"}, CommandLineAsk::Run, false},
      {{"--help=all"}, CommandLineAsk::Run, false},
      {{"/?"}, CommandLineAsk::Run, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = read_command_line(c.arguments);
    EXPECT_EQ(line.ask, c.ask);
    EXPECT_EQ(line.hidden_start, c.hidden);
    // The separate helper must agree with the full reading on the same arguments.
    EXPECT_EQ(wants_hidden_start(c.arguments), c.hidden);
  }
}

TEST(CommandLine, TheVersionAndTheUsageAreOneTextEach) {
  EXPECT_EQ(version_text(), "Tovrin Bridge " + std::string(identity::kVersion) + "\n");
  const std::string usage = usage_text();
  // Searching backwards from position 0 can match only at the very start, so 0 means the usage
  // begins with this line.
  EXPECT_EQ(usage.rfind("Usage: tovrin-bridge [--hidden]\n", 0), 0u) << usage;
  // The trailing space and the line break with two spaces before it demand an option's own line;
  // "[--hidden]" in the first line does not match.
  for (const char* argument : {"--hidden ", "--version ", "--help "}) {
    EXPECT_NE(usage.find(std::string("\n  ") + argument), std::string::npos) << argument << " is explained";
  }
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace tovrin::app
