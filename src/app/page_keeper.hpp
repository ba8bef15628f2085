#pragma once

// Keeps the window's page only while something needs it. The bridge spends nearly all
// its life hidden in the tray, and between syncs the page has nothing to do: the
// schedule, the status, the settings and the token are native, and the page rebuilds
// all it shows from them whenever it loads. So, once the window has been hidden for a
// while and the page is idle (no sync running, no command unanswered), the shell lets
// the page go, and with it the web view's processes. The page comes back:
//
// - hidden, shortly before the next update is due, timed so that its first poll,
//   one poll period after it loads, finds the update due and runs it;
// - at once when anything moves the next update earlier (a save of the game);
// - when the window is about to be shown, loading as it does at start-up.
//
// After the sync, once the page is idle again, it goes again. A page that was there
// for a due update and let it pass (no token stored: it syncs nothing and records
// nothing) goes too, and is not brought back for that same time again.
//
// A shell may find only later that it cannot let the page go this time (WebView2
// answers a suspension asynchronously, and may refuse it): the page then simply stays,
// and the keeper does not ask again until the window is next hidden or the page's next
// sync has ended, so that a refusal costs one try per sync rather than one a second.
//
// Everything runs on the event-loop thread. Times are the wall clock's, as the
// schedule's are; the timer never waits longer than a minute, so a clock that jumps
// (a suspended computer waking up) is noticed soon.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell.hpp"
#include "core/services/clock.hpp"

namespace tovrin::app {

struct PageKeeperTimes {
  using seconds = std::chrono::seconds;
  // The window hidden this long before its page goes.
  seconds hidden_before_release{20};
  // No sync and no command for this long: the page's last reply has settled.
  seconds idle_before_release{3};
  // The page's poll runs one period after it loads, then every period.
  seconds page_poll_period{30};
  // The page loads this long before the update is due: its first poll then falls a
  // second after the due time, whatever the web view takes to load it.
  seconds restore_before_due{29};
  // Not worth letting the page go for less than this.
  seconds shortest_release{10};
  // A page that has seen a due update pass this long ago without syncing lets it pass.
  seconds let_pass_after{40};
  // The longest the timer waits before the keeper looks again.
  seconds longest_wait{60};
};

class PageKeeper {
 public:
  // next_update reads the schedule's next-update time (nothing when it cannot be
  // read). The window starts shown, with its page loaded.
  PageKeeper(ShellHandle& shell, Clock& clock, std::function<std::optional<std::uint64_t>()> next_update,
             PageKeeperTimes times = {});

  // Before the window is shown: the page is loaded again if it was let go.
  void window_to_be_shown();
  void window_hidden();
  // What the page reports of its own syncing.
  void page_syncing(bool syncing);
  // Whether commands of the page are waiting for their replies.
  void page_commands_busy(bool busy);
  // The next-update time may have moved earlier.
  void schedule_changed();
  // The page's web process failed: whatever it was doing has ended with it, and it
  // will not say so itself.
  void page_gone();
  // The shell kept the page after all, after release_page said it would let it go.
  void page_kept();

 private:
  using Seconds = std::uint64_t;
  void review();
  void review_released(Seconds now);
  void review_loaded(Seconds now);
  void restore(Seconds now);
  void release(Seconds now);
  void wake_at(Seconds now, Seconds at);

  ShellHandle& shell_;
  Clock& clock_;
  std::function<std::optional<std::uint64_t>()> next_update_;
  PageKeeperTimes times_;
  std::unique_ptr<LoopTimer> timer_;  // null: the shell keeps its page all the time

  bool shown_ = true;
  bool syncing_ = false;
  bool busy_ = false;
  // The shell refused to let the page go; cleared by the next hide or sync.
  bool kept_ = false;
  Seconds hidden_since_ = 0;
  Seconds idle_since_ = 0;
  Seconds loaded_at_ = 0;
  // The due time a page let pass without syncing.
  std::optional<Seconds> let_pass_;
};

}  // namespace tovrin::app
