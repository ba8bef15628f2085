#pragma once

// Runs the schedule. The bridge, not the page, decides when a sync runs: when one
// falls due, the page is brought (loaded again if it was released) and told to sync
// now; then the runner watches over that sync until a result is recorded. A due
// sync that records nothing in time (the page never loads, its web process hangs
// or dies at every load, a command is stuck on a hung network share or an
// unanswered keyring prompt) is recorded here as a sync that did not run, which
// moves the schedule on to its retry, and the page is loaded afresh. So every due
// sync ends in an upload or a recorded failure, and no path leaves the schedule
// without a next due time.
//
// Waits are measured on the steady clock. Everything runs on the event-loop thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/shell/loop_timer.hpp"
#include "app/shell/shell.hpp"
#include "core/services/clock.hpp"

namespace tovrin::app {

inline constexpr std::string_view kSyncNotStartedMessage = "The sync did not run: the page did not answer.";
inline constexpr std::string_view kSyncNotFinishedMessage = "The sync did not finish: the page stopped answering.";

struct ScheduleRunnerTimes {
  using seconds = std::chrono::seconds;
  // A due sync the page has not started by then: the page did not answer. Long enough
  // for a page to load on a busy computer and to come back once or twice from a
  // failed web process.
  seconds page_answer{120};
  // A started sync that has recorded nothing by then stopped answering: the deadlines
  // of its requests (the token check, the upload, the download, a minute each) and a
  // minute for the bridge's commands.
  seconds sync_deadline{240};
  // The upload's deadline grows by a second for every 64 KiB of the file it carries.
  std::uint64_t upload_bytes_per_second = 64 * 1024;
  // The longest the timer waits before the runner looks again.
  seconds longest_wait{60};
};

struct ScheduleRunnerHooks {
  // Seconds until the next sync is due (0: due); nothing while the state cannot be read.
  std::function<std::optional<std::uint64_t>()> seconds_until_due;
  // A sync fell due: bring the page and tell it to sync.
  std::function<void()> sync_due;
  // The due sync recorded nothing in time: record that it did not run, with this
  // message, and load the page afresh.
  std::function<void(std::string_view message)> not_answered;
  // The runner no longer watches a sync: the page may go once idle.
  std::function<void()> watch_ended;
};

class ScheduleRunner {
 public:
  ScheduleRunner(ShellHandle& shell, Clock& clock, ScheduleRunnerHooks hooks, ScheduleRunnerTimes times = {});

  // The schedule may have moved (a result, an interval, a save of the game); also
  // the first look, once everything the hooks reach exists.
  void schedule_changed() { review(); }
  // The page started a sync (due or not): it is watched from now on.
  void sync_started();
  // The sync in progress read the SavedVariables file, this many bytes.
  void file_read(std::uint64_t bytes);
  // A result was recorded: the sync watched over has ended, and the next is scheduled.
  void sync_recorded();
  bool watching() const { return deadline_.has_value(); }

 private:
  void review();
  void end_watch();

  Clock& clock_;
  ScheduleRunnerHooks hooks_;
  ScheduleRunnerTimes times_;
  std::unique_ptr<LoopTimer> timer_;
  // While a sync is watched: when it must have recorded a result, and whether the
  // page has started it.
  std::optional<std::uint64_t> deadline_;
  bool started_ = false;
};

}  // namespace tovrin::app
