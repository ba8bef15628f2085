#pragma once

// Keeps the window's page only while something needs it. The bridge spends nearly all
// its life hidden in the tray, and between syncs the page has nothing to do: the
// schedule, the status, the settings and the token are native, and the page rebuilds
// all it shows from them whenever it loads. So, once the window has been hidden for a
// while and the page is idle (no sync running or due, no command unanswered, the next
// sync at least five minutes after the last one), the shell lets the page go, and with it the web
// view's processes. The page comes back:
//
// - when a sync falls due (the schedule runner says so): loaded if it was released, and told
//   to sync now (a page that loads for it finds the sync due as it starts);
// - when the window is about to be shown, loading as it does at start-up.
//
// After the sync, once the page is idle again, it goes again. With a short interval
// it simply stays: letting it go and loading it again every minute or two would cost
// more than it saves.
//
// Everything runs on the event-loop thread. Waits are measured on the steady clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/shell.hpp"
#include "core/services/clock.hpp"

namespace tovrin::app {

struct PageKeeperTimes {
  using seconds = std::chrono::seconds;
  // The window hidden this long before its page goes.
  seconds hidden_before_release{20};
  // No sync and no command for this long: the page's last reply has settled.
  seconds idle_before_release{3};
  // The page stays while the next sync is due less than this after the last one
  // ended (a retry five minutes after a failure is just far enough).
  seconds shortest_gap_to_release{5 * 60};
  // The schedule moves when the result is recorded; the page says its sync ended a
  // moment later, which, in whole seconds, can read as a second or two: the gap is
  // taken as this much longer, so that a retry five minutes on still lets the page go.
  seconds report_lag{5};
  // The longest the timer waits before the keeper looks again.
  seconds longest_wait{60};
};

class PageKeeper {
 public:
  // seconds_until_due reads the schedule (0: due; nothing when it cannot be read).
  // The window starts shown, with its page loaded.
  PageKeeper(ShellHandle& shell, Clock& clock, std::function<std::optional<std::uint64_t>()> seconds_until_due,
             PageKeeperTimes times = {});

  // Before the window is shown: the page is loaded again if it was released.
  void window_to_be_shown();
  void window_hidden();
  // A sync fell due: the page is brought and told to run it. It stays until
  // sync_done.
  void sync_due();
  void sync_done();
  // What the page reports of its own syncing.
  void page_syncing(bool syncing);
  // Whether commands of the page are waiting for their replies.
  void page_commands_busy(bool busy);
  // The page's web process failed: whatever it was doing has ended with it, and it
  // will not say so itself.
  void page_gone();
  // The page host could not be started: the page is not brought back on its own (it
  // would only fail again) until the window is next shown or a sync falls due.
  void page_cannot_start();

 private:
  using Seconds = std::uint64_t;
  void review();
  void restore(Seconds now);
  void wake_at(Seconds now, Seconds at);

  ShellHandle& shell_;
  Clock& clock_;
  std::function<std::optional<std::uint64_t>()> seconds_until_due_;
  PageKeeperTimes times_;
  std::unique_ptr<LoopTimer> timer_;

  bool shown_ = true;
  bool syncing_ = false;
  bool busy_ = false;
  bool sync_wanted_ = false;
  // Until the page is next needed: see page_cannot_start.
  bool cannot_start_ = false;
  Seconds hidden_since_ = 0;
  Seconds idle_since_ = 0;
  // When the page's last sync ended (at first: when the keeper started).
  Seconds last_sync_ended_ = 0;
};

}  // namespace tovrin::app
