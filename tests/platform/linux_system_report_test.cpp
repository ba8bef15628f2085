// The diagnostics' facts about a Linux system, from os-release files laid out here
// and the session's environment.

#include "platform/linux/linux_system_report.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "session_support.hpp"

namespace tovrin {
namespace {

// Gives the value of the first fact with this name. A missing one comes back as a text naming it,
// so a failed comparison shows which fact was absent.
std::string fact(const std::vector<ReportFact>& facts, std::string_view name) {
  for (const auto& f : facts) {
    if (f.name == name) return f.value;
  }
  return "(no fact " + std::string(name) + ")";
}

TEST(LinuxSystemReport, NamesTheDistributionAsOsReleaseWritesIt) {
  struct Case {
    const char* name;
    const char* etc;  // nullptr: no file there
    const char* usr_lib;
    const char* expected;
  };
  // In the first case the file holds backslashes before the inner quotes and the dollar sign; the
  // expected name drops them and keeps $HOME as plain text, not expanded.
  const Case cases[] = {
      {"quoted, with escapes", "NAME=Testix\nPRETTY_NAME=\"Testix 3 \\\"Brindle\\\" \\$HOME\"\nID=testix\n", nullptr,
       "Testix 3 \"Brindle\" $HOME"},
      {"single-quoted", "PRETTY_NAME='Testix 4'\n", nullptr, "Testix 4"},
      {"unquoted, no final line break", "ID=testix\nPRETTY_NAME=Testix", nullptr, "Testix"},
      {"the first file wins", "PRETTY_NAME=\"From etc\"\n", "PRETTY_NAME=\"From usr\"\n", "From etc"},
      {"the second when the first is missing", nullptr, "PRETTY_NAME=\"From usr\"\n", "From usr"},
      {"neither", nullptr, nullptr, "not known (no os-release file)"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file from an earlier case can stand in for one that should
    // be missing.
    testing::TempDir dir;
    const auto etc = dir.path() / "etc-os-release";
    const auto usr = dir.path() / "usr-os-release";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // report reads it.
    if (c.etc != nullptr) std::ofstream(etc) << c.etc;
    if (c.usr_lib != nullptr) std::ofstream(usr) << c.usr_lib;
    LinuxSystemReport report({etc, usr});
    EXPECT_EQ(fact(report.facts(), "Operating system"), c.expected) << c.name;
  }
}

// The session's variables as they were, put back when the test ends.
class SavedVariable {
 public:
  // Keeps the pointer, not a copy, so the name must outlive this object; string literals do. An
  // unset variable leaves value_ empty, which differs from one set to "".
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(LinuxSystemReport, NamesTheKernelAndTheSession) {
  // Both are made before the first setenv, so they hold the session's own values, and they restore
  // them even if an assertion ends the test early.
  const SavedVariable session("XDG_SESSION_TYPE");
  const SavedVariable desktop("XDG_CURRENT_DESKTOP");
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  LinuxSystemReport report;
  auto facts = report.facts();
  EXPECT_EQ(fact(facts, "Kernel"), std::string("Linux ") + names.release);
  EXPECT_EQ(fact(facts, "Session type"), "wayland");
  EXPECT_EQ(fact(facts, "Desktop"), "KDE");
  ::unsetenv("XDG_SESSION_TYPE");
  ::setenv("XDG_CURRENT_DESKTOP", "", 1);
  // The same report is asked again: it has to show the environment as it is now, with unset and
  // empty both giving "not set".
  facts = report.facts();
  EXPECT_EQ(fact(facts, "Session type"), "not set");
  EXPECT_EQ(fact(facts, "Desktop"), "not set");
}

}  // namespace
}  // namespace tovrin
