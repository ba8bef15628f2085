// The page is let go while the window is hidden and the page idle, and comes back
// when it is needed: before an update is due, when the window is shown, when an
// update becomes due sooner. Fake shell, clock and timer: the test moves time.

#include "app/page_keeper.hpp"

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
      const auto fires_at = pending.started_at + static_cast<std::uint64_t>(
                                                     std::chrono::ceil<std::chrono::seconds>(pending.delay).count());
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
  // and the schedule moves on by the interval.
  void page_syncs(std::uint64_t interval) {
    keeper.page_syncing(true);
    keeper.page_commands_busy(true);
    run_for(2);
    due = clock.now + interval;
    keeper.page_commands_busy(false);
    keeper.page_syncing(false);
  }

  SettableClock clock{kStart};
  FakeShell shell;
  std::optional<std::uint64_t> due = kStart + 1800;
  PageKeeper keeper{shell, clock, [this] { return due; }};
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
    PageKeeper own{own_shell, own_clock, [] { return std::optional<std::uint64_t>(kStart + 1800); }};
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

  // Shown: never let go, however long.
  run_for(3600);
  EXPECT_TRUE(shell.page_loaded());
  EXPECT_TRUE(shell.page_steps.empty());
}

TEST_F(PageKeeperTest, ThePageComesBackHiddenSoItsFirstPollFindsTheUpdateDue) {
  keeper.window_hidden();
  run_for(20);
  ASSERT_FALSE(shell.page_loaded());
  run_until(*due - 30);
  EXPECT_FALSE(shell.page_loaded());
  run_until(*due - 29);
  EXPECT_TRUE(shell.page_loaded()) << "a poll period after it loads is a second after the due time";
  EXPECT_EQ(shell.page_steps, (Steps{"release", "restore"}));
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

TEST_F(PageKeeperTest, AnUpdateMadeDueSoonerBringsThePageBackAtOnce) {
  keeper.window_hidden();
  run_for(300);
  ASSERT_FALSE(shell.page_loaded());
  due = clock.now;  // the game saved its file
  keeper.schedule_changed();
  EXPECT_TRUE(shell.page_loaded());
}

TEST_F(PageKeeperTest, AfterEachSyncThePageGoesAgainAndComesBackForTheNext) {
  constexpr std::uint64_t kInterval = 60;
  due = kStart + kInterval;
  keeper.window_hidden();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    const auto due_now = *due;
    run_until(due_now - 1);
    ASSERT_TRUE(shell.page_loaded()) << "back before the due time";
    run_until(due_now + 1);  // the page's poll
    page_syncs(kInterval);
    run_for(2);
    EXPECT_TRUE(shell.page_loaded()) << "the last reply settles";
    run_for(1);
    EXPECT_FALSE(shell.page_loaded()) << "idle after its sync";
  }
  EXPECT_EQ(shell.page_steps,
            (Steps{"release", "restore", "release", "restore", "release", "restore", "release"}));
}

TEST_F(PageKeeperTest, APageThatLetsTheUpdatePassGoesAndIsNotBroughtBackForIt) {
  // No token stored: the page polls, records nothing, and the due time stays.
  keeper.window_hidden();
  run_until(*due - 29);
  ASSERT_TRUE(shell.page_loaded());
  run_until(*due + 39);
  EXPECT_TRUE(shell.page_loaded()) << "its polls have not all had their chance yet";
  run_until(*due + 41);
  EXPECT_FALSE(shell.page_loaded());
  run_for(3600);
  EXPECT_FALSE(shell.page_loaded()) << "not brought back for the same due time";

  due = clock.now;  // a save of the game makes an update due
  keeper.schedule_changed();
  EXPECT_TRUE(shell.page_loaded());
}

// A shell that answers later (WebView2's suspension) may keep the page after all: the
// keeper leaves it loaded, without asking again every second, until the window is
// hidden anew or the page's next sync has ended.
TEST_F(PageKeeperTest, APageTheShellKeptAfterAllIsAskedForAgainOnlyAfterTheNextHideOrSync) {
  const struct {
    const char* what;
    std::function<void()> next_chance;
  } cases[] = {
      {"hidden anew",
       [this] {
         keeper.window_to_be_shown();
         keeper.window_hidden();
       }},
      {"a sync ended", [this] { page_syncs(1800); }},
  };
  for (const auto& [what, next_chance] : cases) {
    SCOPED_TRACE(what);
    shell.page_steps.clear();
    due = clock.now + 7200;
    keeper.window_hidden();
    run_for(20);
    ASSERT_FALSE(shell.page_loaded());
    // The shell's answer: the page stays.
    shell.page_is_loaded = true;
    keeper.page_kept();
    EXPECT_FALSE(shell.timers.pending.has_value()) << "nothing to wait for";
    run_for(3600);
    EXPECT_EQ(shell.page_steps, Steps{"release"}) << "not asked again";

    next_chance();
    run_for(20);
    EXPECT_FALSE(shell.page_loaded());
    EXPECT_EQ(shell.page_steps, (Steps{"release", "release"}));
    keeper.window_to_be_shown();
  }
}

TEST(PageKeeper, AShellThatKeepsItsPageIsLeftAlone) {
  for (const bool has_timers : {false, true}) {
    SCOPED_TRACE(has_timers);
    FakeShell shell;
    SettableClock clock{kStart};
    shell.has_timers = has_timers;
    shell.releases_page = false;
    shell.timers.clock = &clock;
    PageKeeper keeper{shell, clock, [] { return std::optional<std::uint64_t>(kStart + 1800); }};
    keeper.window_hidden();
    for (int i = 0; i < 3 && shell.timers.pending; ++i) {
      clock.now += 60;
      auto fire = std::move(shell.timers.pending->fire);
      shell.timers.pending.reset();
      fire();
    }
    EXPECT_TRUE(shell.page_loaded());
    EXPECT_FALSE(shell.timers.pending.has_value()) << "nothing left to look after";
  }
}

}  // namespace
}  // namespace tovrin::app
