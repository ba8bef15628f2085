/*
 * Waits out a pause after a page failure, then asks the shell to recover the page. page_failed
 * sets the pause and starts the timer; the timer or window_to_be_shown ends the wait through
 * recover. waiting_ lets only one of them do so.
 */
#include "app/background/page_recovery.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {

PageRecovery::PageRecovery(ShellHandle& shell, Clock& clock,
                           std::function<void(std::chrono::milliseconds pause)> recovering, PageRecoveryTimes times)
    : shell_(shell), clock_(clock), recovering_(std::move(recovering)), times_(times), timer_(shell.make_timer()) {}

std::chrono::milliseconds PageRecovery::page_failed() {
  // Already waiting: the pause runs on.
  if (waiting_) return pause_;
  const std::uint64_t now = clock_.steady_seconds();
  const auto steady = static_cast<std::uint64_t>(times_.steady_after.count());
  if (last_recovery_ && now - *last_recovery_ >= steady) failures_in_row_ = 0;
  failed_at_ = now;
  pause_ = times_.first_pause;
  // With the default times, the ninth failure in a row waits 256 s; the tenth reaches 512 s and is
  // cut to 300 s.
  for (unsigned doubling = 0; doubling < failures_in_row_ && pause_ < times_.longest_pause; ++doubling) pause_ *= 2;
  pause_ = std::min(pause_, times_.longest_pause);
  ++failures_in_row_;
  waiting_ = true;
  timer_->start(pause_, [this] { recover(pause_); });
  return pause_;
}

void PageRecovery::window_to_be_shown() {
  if (!waiting_) return;
  timer_->cancel();
  const std::chrono::milliseconds waited = std::chrono::seconds(clock_.steady_seconds() - failed_at_);
  recover(std::min(waited, pause_));
}

void PageRecovery::recover(std::chrono::milliseconds waited) {
  if (!waiting_) return;
  // Cleared before the calls below, so a failure reported during them starts a new wait.
  waiting_ = false;
  last_recovery_ = clock_.steady_seconds();
  if (recovering_) recovering_(waited);
  shell_.recover_page();
}

}  // namespace tovrin::app
