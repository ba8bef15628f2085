// The page is released while the window is hidden, the page idle and the next sync a
// while away, and comes back when it is needed: when a sync falls due, when the
// window is shown. Fake shell, clock and timer: the test moves time.

#include "app/background/page_keeper.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::SettableClock;
using Steps = std::vector<std::string>;

constexpr std::uint64_t kStart = 1'700'000'000;

class PageKeeperTest : public ::testing::Test {
 protected:
  PageKeeperTest() { shell.timers.clock = &clock; }

  // Moves the clock to `at`, firing the timer whenever its time comes on the way.
  void run_until(std::uint64_t at) {
    while (shell.timers.pending) {
      const auto& pending = *shell.timers.pending;
      const auto fires_at = pending.started_at +
                            static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(pending.delay).count());
      if (fires_at > at) break;
      clock.now = std::max(clock.now, fires_at);
      auto fire = std::move(shell.timers.pending->fire);
      shell.timers.pending.reset();
      fire();
    }
    clock.now = std::max(clock.now, at);
  }
  void run_for(std::uint64_t seconds) { run_until(clock.now + seconds); }

  // The page as it runs a due sync: reports it, sends commands, gets their replies,
  // the schedule moves on by the interval, and the runner's watch ends.
  void page_syncs(std::uint64_t interval) {
    keeper.page_syncing(true);
    keeper.page_commands_busy(true);
    run_for(2);
    due = clock.now + interval;
    keeper.page_commands_busy(false);
    keeper.sync_done();
    keeper.page_syncing(false);
  }

  std::optional<std::uint64_t> until_due() const {
    if (!due) return std::nullopt;
    return *due > clock.now ? *due - clock.now : 0;
  }

  SettableClock clock{kStart};
  FakeShell shell;
  std::optional<std::uint64_t> due = kStart + 1800;
  PageKeeper keeper{shell, clock, [this] { return until_due(); }};
};

TEST_F(PageKeeperTest, ThePageGoesOnceTheWindowHasBeenHiddenAWhileAndThePageIsIdle) {
  keeper.window_hidden();
  run_for(19);
  EXPECT_TRUE(shell.page_loaded()) << "hidden only 19 seconds";
  run_for(1);
  EXPECT_FALSE(shell.page_loaded());
  EXPECT_EQ(shell.page_steps, Steps{"release"});
}

TEST_F(PageKeeperTest, ThePageStaysWhileShownSyncingOrWaitingForAReply) {
  struct Case {
    const char* what;
    void (*busy)(PageKeeper&, bool);
  };
  const Case cases[] = {
      {"syncing", [](PageKeeper& k, bool on) { k.page_syncing(on); }},
      {"a command unanswered", [](PageKeeper& k, bool on) { k.page_commands_busy(on); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeShell own_shell;
    SettableClock own_clock{kStart};
    own_shell.timers.clock = &own_clock;
    PageKeeper own{own_shell, own_clock, [] { return std::optional<std::uint64_t>(1800); }};
    c.busy(own, true);
    own.window_hidden();
    // However long it takes, nothing fires while it lasts.
    own_clock.now += 600;
    EXPECT_FALSE(own_shell.timers.pending.has_value());
    EXPECT_TRUE(own_shell.page_loaded());
    c.busy(own, false);
    ASSERT_TRUE(own_shell.timers.pending.has_value());
    EXPECT_EQ(own_shell.timers.pending->delay, std::chrono::seconds(3)) << "the last reply settles first";
    own_clock.now += 3;
    auto fire = std::move(own_shell.timers.pending->fire);
    fire();
    EXPECT_FALSE(own_shell.page_loaded());
  }

  // Shown: never released, however long.
  run_for(3600);
  EXPECT_TRUE(shell.page_loaded());
  EXPECT_TRUE(shell.page_steps.empty());
}

TEST_F(PageKeeperTest, ADueSyncBringsThePageOrTellsTheLoadedOneToSyncNow) {
  keeper.window_hidden();
  run_for(20);
  ASSERT_FALSE(shell.page_loaded());
  run_until(*due + 3600);
  EXPECT_FALSE(shell.page_loaded()) << "time alone brings nothing: the schedule runner does";

  keeper.sync_due();
  EXPECT_TRUE(shell.page_loaded()) << "a page that loads finds the sync due as it starts";
  keeper.sync_due();
  EXPECT_EQ(shell.page_steps, (Steps{"release", "restore", "sync now"}));
  // Wanted for the sync, it stays however idle, until the sync is done.
  run_for(600);
  EXPECT_TRUE(shell.page_loaded());
  due = clock.now + 1800;
  keeper.sync_done();
  run_for(3);
  EXPECT_FALSE(shell.page_loaded());
}

TEST_F(PageKeeperTest, ShowingTheWindowBringsThePageBackAtOnce) {
  keeper.window_hidden();
  run_for(60);
  ASSERT_FALSE(shell.page_loaded());
  keeper.window_to_be_shown();
  EXPECT_TRUE(shell.page_loaded());
  run_for(1000);
  EXPECT_EQ(shell.page_steps, (Steps{"release", "restore"})) << "kept while shown";

  // Hidden again: it goes again after the same while.
  keeper.window_hidden();
  run_for(20);
  EXPECT_FALSE(shell.page_loaded());
}

TEST_F(PageKeeperTest, AfterEachSyncThePageGoesAgainAndComesBackForTheNext) {
  constexpr std::uint64_t kInterval = 1800;
  keeper.window_hidden();
  run_for(20);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    run_until(*due);
    ASSERT_FALSE(shell.page_loaded());
    keeper.sync_due();
    ASSERT_TRUE(shell.page_loaded());
    page_syncs(kInterval);
    run_for(2);
    EXPECT_TRUE(shell.page_loaded()) << "the last reply settles";
    run_for(1);
    EXPECT_FALSE(shell.page_loaded()) << "idle after its sync";
  }
  EXPECT_EQ(shell.page_steps, (Steps{"release", "restore", "release", "restore", "release", "restore", "release"}));
}

TEST_F(PageKeeperTest, ThePageStaysWhileTheNextSyncFollowsTheLastByLessThanFiveMinutes) {
  // A short interval: letting the page go and loading it again every few minutes
  // would cost more than it saves.
  due = kStart + 240;
  keeper.window_hidden();
  run_for(200);
  EXPECT_TRUE(shell.page_loaded());
  keeper.sync_due();
  page_syncs(240);
  run_for(600);
  EXPECT_TRUE(shell.page_loaded()) << "due again in four minutes, then overdue";
  EXPECT_EQ(shell.page_steps, Steps{"sync now"});

  // Five minutes after the last sync or more (a retry after a failure): it goes.
  page_syncs(300);
  run_for(3);
  EXPECT_FALSE(shell.page_loaded());
}

// The retry is set when the failure is recorded; the page's word that its sync ended
// may come a second later (or read so, in whole seconds). The five-minute retry still
// lets the page go.
TEST_F(PageKeeperTest, ARetryFiveMinutesOnLetsThePageGoWhenThePageReportsItsEndLate) {
  keeper.window_hidden();
  run_for(20);
  ASSERT_FALSE(shell.page_loaded());
  due = clock.now;
  run_until(*due);
  keeper.sync_due();
  ASSERT_TRUE(shell.page_loaded());
  keeper.page_syncing(true);
  keeper.page_commands_busy(true);
  run_for(2);
  due = clock.now + 300;  // the failure is recorded
  run_for(1);             // and the page tells of its end a second later
  keeper.page_commands_busy(false);
  keeper.sync_done();
  keeper.page_syncing(false);
  run_for(3);
  EXPECT_FALSE(shell.page_loaded());
}

TEST_F(PageKeeperTest, ThePageStaysWhileTheScheduleCannotBeRead) {
  due.reset();
  keeper.window_hidden();
  run_for(3600);
  EXPECT_TRUE(shell.page_loaded());
}

// A page host whose program is missing would fail every time it is tried: it is tried
// once each time the page is needed (the window shown, a sync due), never in a loop.
TEST_F(PageKeeperTest, APageHostThatCannotStartIsTriedOnceANeed) {
  shell.page_steps.clear();
  keeper.window_hidden();
  run_for(60);
  ASSERT_FALSE(shell.page_loaded());
  shell.page_host_cannot_start = true;
  shell.page_steps.clear();
  keeper.window_to_be_shown();
  EXPECT_EQ(shell.page_steps, Steps{"restore"});
  keeper.page_cannot_start();
  run_for(3600);
  EXPECT_EQ(shell.page_steps, Steps{"restore"}) << "no try on a timer";
  keeper.sync_due();
  EXPECT_EQ(shell.page_steps, (Steps{"restore", "restore"}));
  shell.page_host_cannot_start = false;
  keeper.window_to_be_shown();
  EXPECT_TRUE(shell.page_loaded());
}

}  // namespace
}  // namespace tovrin::app
