#include "app/background/page_keeper.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {
namespace {

std::uint64_t count(std::chrono::seconds span) { return static_cast<std::uint64_t>(span.count()); }

}  // namespace

PageKeeper::PageKeeper(ShellHandle& shell, Clock& clock,
                       std::function<std::optional<std::uint64_t>()> seconds_until_due, PageKeeperTimes times)
    : shell_(shell),
      clock_(clock),
      seconds_until_due_(std::move(seconds_until_due)),
      times_(times),
      timer_(shell.make_timer()) {
  hidden_since_ = idle_since_ = last_sync_ended_ = clock_.steady_seconds();
}

void PageKeeper::window_to_be_shown() {
  shown_ = true;
  cannot_start_ = false;
  timer_->cancel();
  if (!shell_.page_loaded()) restore(clock_.steady_seconds());
}

void PageKeeper::window_hidden() {
  if (shown_) hidden_since_ = clock_.steady_seconds();
  shown_ = false;
  review();
}

void PageKeeper::sync_due() {
  sync_wanted_ = true;
  cannot_start_ = false;
  timer_->cancel();
  if (shell_.page_loaded()) {
    shell_.tell_page_sync_now();
  } else {
    // A page that loads for the sync finds it due as it starts.
    restore(clock_.steady_seconds());
  }
}

void PageKeeper::sync_done() {
  sync_wanted_ = false;
  idle_since_ = last_sync_ended_ = clock_.steady_seconds();
  review();
}

void PageKeeper::page_syncing(bool syncing) {
  syncing_ = syncing;
  if (!syncing) idle_since_ = last_sync_ended_ = clock_.steady_seconds();
  review();
}

void PageKeeper::page_commands_busy(bool busy) {
  busy_ = busy;
  if (!busy) idle_since_ = clock_.steady_seconds();
  review();
}

void PageKeeper::page_gone() {
  syncing_ = false;
  idle_since_ = clock_.steady_seconds();
  review();
}

void PageKeeper::page_cannot_start() {
  cannot_start_ = true;
  syncing_ = false;
  timer_->cancel();
}

void PageKeeper::review() {
  const Seconds now = clock_.steady_seconds();
  if (!shell_.page_loaded()) {
    // Gone: brought back by the window or the schedule, not by time.
    if (shown_ && !cannot_start_) restore(now);
    return;
  }
  // Shown, syncing, wanted for a sync or waiting for a reply: whatever ends that
  // reviews again.
  if (shown_ || syncing_ || sync_wanted_ || busy_) return timer_->cancel();
  const Seconds settled =
      std::max(hidden_since_ + count(times_.hidden_before_release), idle_since_ + count(times_.idle_before_release));
  if (now < settled) return wake_at(now, settled);
  // A sync is due, the next follows the last one closely, or the schedule cannot be
  // read: the page stays, and the keeper looks again later.
  const auto until_due = seconds_until_due_();
  if (!until_due || *until_due == 0 ||
      now - last_sync_ended_ + *until_due + count(times_.report_lag) < count(times_.shortest_gap_to_release)) {
    return wake_at(now, now + count(times_.longest_wait));
  }
  shell_.release_page();
  syncing_ = false;
}

void PageKeeper::restore(Seconds now) {
  shell_.restore_page();
  // A page host that could not start leaves the page gone: it is tried again when it
  // is next needed, not at once and again.
  if (!shell_.page_loaded()) {
    cannot_start_ = true;
    return;
  }
  idle_since_ = now;
  syncing_ = false;  // a page starts idle
  review();
}

void PageKeeper::wake_at(Seconds now, Seconds at) {
  const Seconds wait = std::clamp<Seconds>(at > now ? at - now : 0, 1, count(times_.longest_wait));
  timer_->start(std::chrono::seconds(wait), [this] { review(); });
}

}  // namespace tovrin::app
