/*
 * Decides when the shell loads the page and when it lets it go. Reports of hiding, syncing,
 * commands and schedule changes update the fields and end in a review, which asks the shell
 * whether the page is loaded and takes the matching branch. That branch acts, sets the one timer
 * to review again, or cancels it. Without a timer reviews do nothing, and only showing the window
 * still restores the page.
 */
#include "app/page_keeper.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {
namespace {

std::uint64_t count(std::chrono::seconds span) { return static_cast<std::uint64_t>(span.count()); }

}  // namespace

PageKeeper::PageKeeper(ShellHandle& shell, Clock& clock, std::function<std::optional<std::uint64_t>()> next_update,
                       PageKeeperTimes times)
    : shell_(shell), clock_(clock), next_update_(std::move(next_update)), times_(times), timer_(shell.make_timer()) {
  const Seconds now = clock_.now_unix_seconds();
  hidden_since_ = idle_since_ = loaded_at_ = now;
}

void PageKeeper::window_to_be_shown() {
  shown_ = true;
  if (timer_) timer_->cancel();
  if (!shell_.page_loaded()) restore(clock_.now_unix_seconds());
}

void PageKeeper::window_hidden() {
  // A repeated hide must not restart the wait or clear a refusal, so only the change from shown to
  // hidden counts.
  if (shown_) {
    hidden_since_ = clock_.now_unix_seconds();
    kept_ = false;
  }
  shown_ = false;
  review();
}

void PageKeeper::page_syncing(bool syncing) {
  syncing_ = syncing;
  if (!syncing) {
    idle_since_ = clock_.now_unix_seconds();
    kept_ = false;
  }
  review();
}

void PageKeeper::page_commands_busy(bool busy) {
  busy_ = busy;
  if (!busy) idle_since_ = clock_.now_unix_seconds();
  review();
}

void PageKeeper::schedule_changed() { review(); }

void PageKeeper::page_gone() {
  syncing_ = false;
  idle_since_ = clock_.now_unix_seconds();
  review();
}

void PageKeeper::page_kept() {
  kept_ = true;
  review();
}

void PageKeeper::review() {
  if (!timer_) return;
  const Seconds now = clock_.now_unix_seconds();
  if (shell_.page_loaded()) {
    review_loaded(now);
  } else {
    review_released(now);
  }
}

void PageKeeper::review_released(Seconds now) {
  if (shown_) return restore(now);
  const auto due = next_update_();
  if (!due || due == let_pass_) return wake_at(now, now + count(times_.longest_wait));
  // With the default times an update due at 1000 brings the page back at 971. The times are
  // unsigned, so a small due time gives 0 instead of wrapping.
  const Seconds restore_at = *due > count(times_.restore_before_due) ? *due - count(times_.restore_before_due) : 0;
  if (now >= restore_at) return restore(now);
  wake_at(now, restore_at);
}

void PageKeeper::review_loaded(Seconds now) {
  // Shown, syncing, waiting for a reply or kept by the shell: whatever ends that
  // reviews again.
  if (shown_ || syncing_ || busy_ || kept_) return timer_->cancel();
  const Seconds settled = std::max(hidden_since_ + count(times_.hidden_before_release),
                                   idle_since_ + count(times_.idle_before_release));
  if (now < settled) return wake_at(now, settled);

  const auto due = next_update_();
  if (due && due != let_pass_) {
    // With the default times and 1000 due, a release from 961 on would last ten seconds at most
    // before the restore at 971, so the page stays.
    const Seconds keep_from = *due > count(times_.restore_before_due + times_.shortest_release)
                                  ? *due - count(times_.restore_before_due + times_.shortest_release)
                                  : 0;
    if (now >= keep_from) {
      // The page is here for this update: it keeps it until its polls have had the
      // chance to see it due.
      const Seconds first_poll_after_due = std::max(*due, loaded_at_ + count(times_.page_poll_period));
      // Loaded at 971, the page first polls after the due time at 1001 and has until 1041; then
      // 1000 is marked as passed and brings no page back.
      const Seconds chance_ends = first_poll_after_due + count(times_.let_pass_after);
      if (now < chance_ends) return wake_at(now, chance_ends);
      let_pass_ = *due;
    }
  }
  release(now);
}

// Relies on page_loaded() being true once restore_page returns; otherwise the review could lead
// straight back here.
void PageKeeper::restore(Seconds now) {
  shell_.restore_page();
  loaded_at_ = idle_since_ = now;
  syncing_ = false;  // a page starts idle
  review();
}

void PageKeeper::release(Seconds now) {
  if (!shell_.release_page()) {
    // This shell keeps its page; nothing to look after.
    timer_.reset();
    return;
  }
  syncing_ = false;
  review_released(now);
}

void PageKeeper::wake_at(Seconds now, Seconds at) {
  // At least one second, so a time already reached cannot make reviews spin.
  const Seconds wait = std::clamp<Seconds>(at > now ? at - now : 0, 1, count(times_.longest_wait));
  timer_->start(std::chrono::seconds(wait), [this] { review(); });
}

}  // namespace tovrin::app
