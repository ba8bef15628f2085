// Exec lines: what the autostart entry writes must split back, by a launcher's
// rules, into exactly the program path it was given.

#include "platform/linux/desktop_exec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin {
namespace {

// Checks command_line, which builds an Exec line, and program_of, which takes the program back out
// of one. The first test runs both over one table, the second covers arguments, and the third
// gives program_of other quoting styles.
TEST(DesktopExec, QuotesTheProgramAndEscapesWhatTheRulesReserve) {
  struct Case {
    std::string program;
    std::string line;
  };
  // Inside the quotes a double quote, dollar sign, backtick or backslash gains a backslash, while
  // a percent sign is doubled: /100%/%u becomes /100%%/%%u.
  const std::vector<Case> cases = {
      {"/usr/bin/tovrin-bridge", R"("/usr/bin/tovrin-bridge" --hidden)"},
      {"/opt/Tovrin Bridge/bin", R"("/opt/Tovrin Bridge/bin" --hidden)"},
      {R"(/a "b"/c)", R"("/a \"b\"/c" --hidden)"},
      {"/a/$HOME/`x`", R"("/a/\$HOME/\`x\`" --hidden)"},
      {R"(/a\b)", R"("/a\\b" --hidden)"},
      {"/it's", R"("/it's" --hidden)"},
      {"/100%/%u", R"("/100%%/%%u" --hidden)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(desktop_exec::command_line(c.program, {"--hidden"}), c.line);
    EXPECT_EQ(desktop_exec::program_of(c.line), c.program);
  }
}

TEST(DesktopExec, QuotesArgumentsOnlyWhenNeeded) {
  // Without its pair of quotes the empty argument would vanish when the line is split.
  EXPECT_EQ(desktop_exec::command_line("/p", {"--hidden", "two words", "", "50%"}),
            R"("/p" --hidden "two words" "" 50%%)");
}

TEST(DesktopExec, FindsTheProgramOfLinesOthersWrote) {
  struct Case {
    std::string exec;
    std::optional<std::string> program;
  };
  // A leading field code such as %f is passed over, and an unclosed quote gives nullopt, not a
  // partial path.
  const std::vector<Case> cases = {
      {"/usr/bin/tovrin-bridge --hidden", "/usr/bin/tovrin-bridge"},
      {"tovrin-bridge %U", "tovrin-bridge"},
      {"%f /usr/bin/app", "/usr/bin/app"},
      {R"('/opt/my app/run' --x)", "/opt/my app/run"},
      {R"("/opt/a\\b")", R"(/opt/a\b)"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"("/unterminated)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(desktop_exec::program_of(c.exec), c.program);
  }
}

}  // namespace
}  // namespace tovrin
