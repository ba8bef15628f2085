// The diagnostics' facts about Windows, under Wine (where these tests run): the
// version the kernel gives, and Wine named with its own version and its host.

#include "platform/windows/windows_system_report.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tovrin {
namespace {

TEST(WindowsSystemReport, NamesTheVersionAndWine) {
  WindowsSystemReport report;
  const auto facts = report.facts();
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].name, "Operating system");
  EXPECT_TRUE(std::regex_match(facts[0].value, std::regex(R"(Windows \d+\.\d+ \(build \d+\))"))) << facts[0].value;
  EXPECT_EQ(facts[1].name, "Wine");
  // "9.0 on Linux 6.1.0-18-amd64": Wine's version, then the system under it.
  EXPECT_TRUE(std::regex_match(facts[1].value, std::regex(R"(\d+\.\d+\S* on Linux \S+)"))) << facts[1].value;
}

}  // namespace
}  // namespace tovrin
