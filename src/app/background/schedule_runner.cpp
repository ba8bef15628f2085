#include "app/background/schedule_runner.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {
namespace {

std::uint64_t count(std::chrono::seconds span) { return static_cast<std::uint64_t>(span.count()); }

}  // namespace

ScheduleRunner::ScheduleRunner(ShellHandle& shell, Clock& clock, ScheduleRunnerHooks hooks, ScheduleRunnerTimes times)
    : clock_(clock), hooks_(std::move(hooks)), times_(times), timer_(shell.make_timer()) {}

void ScheduleRunner::sync_started() {
  // A page loaded again after its process died restarts the sync it was running:
  // within the time of the first start, so that a page dying at every load cannot
  // put the deadline off for ever.
  if (started_) return;
  started_ = true;
  deadline_ = clock_.steady_seconds() + count(times_.sync_deadline);
  review();
}

void ScheduleRunner::file_read(std::uint64_t bytes) {
  if (!deadline_) return;
  const std::uint64_t per_second = std::max<std::uint64_t>(times_.upload_bytes_per_second, 1);
  *deadline_ += (bytes + per_second - 1) / per_second;
  review();
}

void ScheduleRunner::sync_recorded() {
  end_watch();
  review();
}

void ScheduleRunner::end_watch() {
  if (!deadline_) return;
  deadline_.reset();
  started_ = false;
  if (hooks_.watch_ended) hooks_.watch_ended();
}

void ScheduleRunner::review() {
  const std::uint64_t now = clock_.steady_seconds();
  if (deadline_ && now >= *deadline_) {
    const std::string_view message = started_ ? kSyncNotFinishedMessage : kSyncNotStartedMessage;
    deadline_.reset();
    started_ = false;
    // Recording moves the schedule on; the hook's record arrives back here through
    // sync_recorded, with nothing left to end.
    if (hooks_.not_answered) hooks_.not_answered(message);
    if (hooks_.watch_ended) hooks_.watch_ended();
  }

  const auto until_due = hooks_.seconds_until_due ? hooks_.seconds_until_due() : std::nullopt;
  if (!deadline_ && until_due && *until_due == 0) {
    deadline_ = now + count(times_.page_answer);
    if (hooks_.sync_due) hooks_.sync_due();
  }

  std::uint64_t wait = count(times_.longest_wait);
  if (deadline_) wait = std::min(wait, *deadline_ > now ? *deadline_ - now : 0);
  if (!deadline_ && until_due) wait = std::min(wait, *until_due);
  timer_->start(std::chrono::seconds(std::max<std::uint64_t>(wait, 1)), [this] { review(); });
}

}  // namespace tovrin::app
