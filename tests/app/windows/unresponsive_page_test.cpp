// The watch over a page that stopped answering, on fake timers: kept while the
// reports come, given up once the countdown runs out, and taken as answering again on
// a sign of life or once the reports stop.

#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/unresponsive_page.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

using std::chrono::milliseconds;

class UnresponsivePageTest : public ::testing::Test {
 public:
  UnresponsivePageTest() {
    auto countdown = std::make_unique<stand_in::Timer>();
    auto quiet = std::make_unique<stand_in::Timer>();
    countdown_ = countdown.get();
    quiet_ = quiet.get();
    watch_.emplace(std::move(countdown), std::move(quiet), log_, [this] { ++gave_up_; });
  }

  std::ostringstream log_;
  int gave_up_ = 0;
  stand_in::Timer* countdown_ = nullptr;
  stand_in::Timer* quiet_ = nullptr;
  std::optional<UnresponsivePage> watch_;
};

TEST_F(UnresponsivePageTest, ReportsThatKeepComingEndThePageOnceTheCountdownRunsOut) {
  watch_->reported();
  watch_->reported();
  watch_->reported();
  EXPECT_EQ(countdown_->delays, std::vector<milliseconds>{kUnresponsiveLimit}) << "one countdown, from the first";
  EXPECT_EQ(quiet_->delays.size(), 3u) << "each report pushes back the quiet";
  EXPECT_EQ(gave_up_, 0);
  countdown_->fire();
  EXPECT_EQ(gave_up_, 1);
  EXPECT_FALSE(watch_->counting_down());
  EXPECT_FALSE(quiet_->pending);
  EXPECT_NE(log_.str().find("the page is not answering"), std::string::npos);
  EXPECT_NE(log_.str().find("for 30 s; the page host ends"), std::string::npos);
}

TEST_F(UnresponsivePageTest, APageThatAnswersAgainIsKept) {
  const struct {
    const char* name;
    void (*answer)(UnresponsivePageTest&);
  } cases[] = {
      {"a sign of life", [](UnresponsivePageTest& test) { test.watch_->answered(); }},
      {"no report for a while", [](UnresponsivePageTest& test) { test.quiet_->fire(); }},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    watch_->reported();
    ASSERT_TRUE(watch_->counting_down());
    answer(*this);
    EXPECT_FALSE(watch_->counting_down());
    EXPECT_FALSE(countdown_->pending);
    EXPECT_FALSE(quiet_->pending);
    EXPECT_EQ(gave_up_, 0);
    EXPECT_NE(log_.str().find("the page answers again"), std::string::npos);
  }
  // A later spell has a countdown of its own.
  watch_->reported();
  countdown_->fire();
  EXPECT_EQ(gave_up_, 1);
}

TEST_F(UnresponsivePageTest, ASignOfLifeWithoutAReportSaysNothing) {
  watch_->answered();
  EXPECT_EQ(log_.str(), "");
  EXPECT_TRUE(countdown_->delays.empty());
}

}  // namespace
}  // namespace tovrin::windows_shell
