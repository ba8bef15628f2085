// A page whose web process failed comes back: after a pause that grows while it keeps
// failing, at once when the member opens the window.

#include "app/background/page_recovery.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace tovrin::app {
namespace {

using std::chrono::milliseconds;
using testing::FakeShell;
using testing::SettableClock;
using Steps = std::vector<std::string>;

// Drives PageRecovery with a fake shell and a clock moved by hand, and checks how long it waits,
// what it then asks of the shell and what it reports. A test calls page_failed, then ends the wait
// either with pause_runs_out or by showing the window. Steps gather in shell.page_steps and pauses
// in recovered_after, both in order.
class PageRecoveryTest : public ::testing::Test {
 protected:
  // Lets the pending pause run out; returns how long it was.
  milliseconds pause_runs_out() {
    EXPECT_TRUE(shell.timers.pending);
    // EXPECT_TRUE does not stop the test, so this return keeps the empty slot from being read; -1
    // ms matches no expected pause.
    if (!shell.timers.pending) return milliseconds{-1};
    const auto pause = shell.timers.pending->delay;
    // The clock counts whole seconds, so a pause of 1500 ms would move it by 2.
    clock.now += static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(pause).count());
    auto fire = std::move(shell.timers.pending->fire);
    // Emptied before firing, because fire() may start a new timer in the same slot.
    shell.timers.pending.reset();
    fire();
    return pause;
  }

  SettableClock clock{1'700'000'000};
  FakeShell shell;
  std::vector<milliseconds> recovered_after;
  PageRecovery recovery{shell, clock, [this](milliseconds pause) { recovered_after.push_back(pause); }};
};

TEST_F(PageRecoveryTest, APageThatKeepsFailingWaitsLongerEachTimeUpToFiveMinutes) {
  std::vector<milliseconds> pauses;
  for (int failure = 0; failure < 11; ++failure) {
    recovery.page_failed();
    EXPECT_TRUE(shell.page_steps.size() == static_cast<std::size_t>(failure)) << "nothing before the pause";
    pauses.push_back(pause_runs_out());
  }
  const std::vector<milliseconds> expected{milliseconds{1000},   milliseconds{2000},   milliseconds{4000},
                                           milliseconds{8000},   milliseconds{16000},  milliseconds{32000},
                                           milliseconds{64000},  milliseconds{128000}, milliseconds{256000},
                                           milliseconds{300000}, milliseconds{300000}};
  EXPECT_EQ(pauses, expected);
  EXPECT_EQ(shell.page_steps, Steps(11, "reload"));
  EXPECT_EQ(recovered_after, expected);
}

TEST_F(PageRecoveryTest, AFailureLongAfterTheLastRecoveryStartsFromTheShortestPause) {
  for (int failure = 0; failure < 3; ++failure) {
    recovery.page_failed();
    pause_runs_out();
  }
  clock.now += 10 * 60;
  recovery.page_failed();
  EXPECT_EQ(pause_runs_out(), milliseconds{1000});
}

TEST_F(PageRecoveryTest, TheWindowShownBringsAWaitingPageBackAtOnce) {
  recovery.window_to_be_shown();
  EXPECT_TRUE(shell.page_steps.empty()) << "nothing failed, nothing to do";

  recovery.page_failed();
  recovery.page_failed();  // reported twice: one recovery
  recovery.window_to_be_shown();
  EXPECT_EQ(shell.page_steps, Steps{"reload"});
  EXPECT_FALSE(shell.timers.pending) << "the pause is called off";
  EXPECT_FALSE(recovery.waiting());
}

// The sync log hears of the pause that was taken, not the one that was planned.
TEST_F(PageRecoveryTest, TheWindowShownPartWayThroughAPauseReportsTheTimeThatPassed) {
  for (int failure = 0; failure < 4; ++failure) {
    recovery.page_failed();
    pause_runs_out();
  }
  recovered_after.clear();
  EXPECT_EQ(recovery.page_failed(), milliseconds{16000});
  clock.now += 3;
  recovery.window_to_be_shown();
  EXPECT_EQ(recovered_after, std::vector<milliseconds>{milliseconds{3000}});
}

// A wall clock set forward (or back) a day does not make a failing page look steady.
TEST_F(PageRecoveryTest, ThePagesStretchOfFailuresIsJudgedOnTheSteadyClock) {
  for (int failure = 0; failure < 3; ++failure) {
    recovery.page_failed();
    pause_runs_out();
  }
  clock.step_wall(86'400);
  recovery.page_failed();
  EXPECT_EQ(pause_runs_out(), milliseconds{8000});
}

}  // namespace
}  // namespace tovrin::app
