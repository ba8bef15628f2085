// The schedule runner on a fake clock: a due sync brings the page and is told to
// run; one that records nothing in time is recorded as not run and retried, whatever
// the page does (never loads, dies at every load, hangs in a command).

#include "app/background/schedule_runner.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sync_schedule.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::SettableClock;
using Events = std::vector<std::string>;

constexpr std::uint64_t kStart = 1'700'000'000;
constexpr std::uint64_t kInterval = 1800;

class ScheduleRunnerTest : public ::testing::Test {
 protected:
  ScheduleRunnerTest() {
    shell.timers.clock = &clock;
    schedule.start(moment(), kInterval, std::nullopt);
    runner.schedule_changed();
  }

  Moment moment() { return read_moment(clock); }

  // Moves the clock to `at`, firing the timer whenever its time comes on the way.
  void run_until(std::uint64_t at) {
    while (shell.timers.pending) {
      const auto& pending = *shell.timers.pending;
      const auto fires_at = pending.started_at +
                            static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(pending.delay).count());
      if (fires_at > clock.steady_seconds() + (at - clock.now)) break;
      clock.now += fires_at - clock.steady_seconds();
      auto fire = std::move(shell.timers.pending->fire);
      shell.timers.pending.reset();
      fire();
    }
    clock.now = std::max(clock.now, at);
  }
  void run_for(std::uint64_t seconds) { run_until(clock.now + seconds); }

  // The page's report of a result, as the command would make it: the schedule
  // moves on, then the runner hears of it.
  void page_records(bool ok) {
    if (ok) {
      schedule.succeeded(moment(), kInterval);
    } else {
      schedule.failed(moment(), kInterval);
    }
    events.push_back(ok ? "recorded ok" : "recorded failure");
    runner.sync_recorded();
  }

  SettableClock clock{kStart};
  FakeShell shell;
  SyncSchedule schedule{[] { return 0.5; }};
  Events events;
  ScheduleRunner runner{shell, clock,
                        ScheduleRunnerHooks{
                            [this] { return std::optional<std::uint64_t>(schedule.seconds_until_due(moment())); },
                            [this] { events.push_back("due"); },
                            [this](std::string_view message) {
                              events.push_back("not run: " + std::string(message));
                              schedule.failed(moment(), kInterval);
                              runner.sync_recorded();
                            },
                            [this] { events.push_back("watch ended"); },
                        }};
};

TEST_F(ScheduleRunnerTest, ADueSyncIsToldOnceAndEndsWithItsResult) {
  run_until(kStart + kInterval - 1);
  EXPECT_TRUE(events.empty());
  run_until(kStart + kInterval);
  EXPECT_EQ(events, Events{"due"});
  runner.sync_started();
  run_for(30);
  page_records(true);
  run_until(kStart + 2 * kInterval + 30);
  EXPECT_EQ(events, (Events{"due", "recorded ok", "watch ended", "due"}));
}

TEST_F(ScheduleRunnerTest, ADueSyncThePageNeverAnswersIsRecordedAsNotRunAndRetried) {
  // The page never loads, or its web process dies at every load: nothing reports.
  run_until(kStart + kInterval + 119);
  EXPECT_EQ(events, Events{"due"});
  run_for(1);
  EXPECT_EQ(events, (Events{"due", "not run: The sync did not run: the page did not answer.", "watch ended"}));
  // The retry comes five minutes later, then backed off, each told to the page
  // afresh: the schedule always has a next due time.
  run_for(300);
  EXPECT_EQ(events.back(), "due");
  run_for(120);
  EXPECT_EQ(events.back(), "watch ended");
  runner.sync_started();  // the page is back: the second retry runs
  page_records(true);
  EXPECT_EQ(std::count(events.begin(), events.end(), "due"), 2);
}

TEST_F(ScheduleRunnerTest, AStartedSyncThatHangsIsRecordedAfterItsRequestsDeadlines) {
  run_until(kStart + kInterval);
  runner.sync_started();
  runner.file_read(10 * 64 * 1024);  // the upload's deadline grows with the file
  run_for(249);
  EXPECT_EQ(events, Events{"due"}) << "a command stuck on a hung share, or a keyring prompt unanswered";
  run_for(1);
  EXPECT_EQ(events, (Events{"due", "not run: The sync did not finish: the page stopped answering.", "watch ended"}));
}

TEST_F(ScheduleRunnerTest, APageThatRestartsItsSyncAtEveryLoadDoesNotPutTheDeadlineOff) {
  run_until(kStart + kInterval);
  for (int load = 0; load < 10; ++load) {
    runner.sync_started();
    run_for(30);
  }
  EXPECT_EQ(events.size(), 3u) << "recorded 240 s after the first start";
  EXPECT_EQ(events[1], "not run: The sync did not finish: the page stopped answering.");
}

TEST_F(ScheduleRunnerTest, ASyncTheMemberStartsIsWatchedToo) {
  run_for(60);
  runner.sync_started();
  run_for(240);
  EXPECT_EQ(events, (Events{"not run: The sync did not finish: the page stopped answering.", "watch ended"}));
}

TEST_F(ScheduleRunnerTest, TheWallClockSteppedBackDoesNotDelayTheSync) {
  run_for(600);
  clock.step_wall(-86'400);
  run_for(kInterval - 600);
  EXPECT_EQ(events, Events{"due"});
}

}  // namespace
}  // namespace tovrin::app
