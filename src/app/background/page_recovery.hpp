#pragma once

// The page runs the schedule, so a page whose web process failed must always come
// back, or the bridge would sit in the tray for weeks syncing nothing. It comes back
// after a pause that grows while it keeps failing (1 s, 2 s, 4 s, … at most five
// minutes), so that a page that dies again on every load (a machine out of memory, a
// broken web runtime) does not spin; and at once when the member opens the window.
// A failure long after the last recovery starts again from the shortest pause. Both
// are measured on the steady clock, which a changed wall clock does not move.
//
// Everything runs on the event-loop thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/shell.hpp"
#include "core/services/clock.hpp"

namespace tovrin::app {

struct PageRecoveryTimes {
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{5 * 60 * 1000};
  // A page that lived this long after its last recovery was not "failing again".
  std::chrono::seconds steady_after{10 * 60};
};

class PageRecovery {
 public:
  // recovering runs just before the shell is asked to bring the page back, with the
  // pause that was waited (for the sync log): the whole pause, or as much of it as
  // had passed when the window was shown.
  PageRecovery(ShellHandle& shell, Clock& clock, std::function<void(std::chrono::milliseconds pause)> recovering,
               PageRecoveryTimes times = {});

  // The shell reported a failure: the page comes back after the pause due now (a
  // failure reported while one waits changes nothing). Returns the pause.
  std::chrono::milliseconds page_failed();
  // The member opens the window: a page still waiting comes back at once.
  void window_to_be_shown();
  bool waiting() const { return waiting_; }

 private:
  void recover(std::chrono::milliseconds waited);

  ShellHandle& shell_;
  Clock& clock_;
  std::function<void(std::chrono::milliseconds)> recovering_;
  PageRecoveryTimes times_;
  std::unique_ptr<LoopTimer> timer_;
  bool waiting_ = false;
  std::chrono::milliseconds pause_{0};
  unsigned failures_in_row_ = 0;
  // On the steady clock, in seconds.
  std::uint64_t failed_at_ = 0;
  std::optional<std::uint64_t> last_recovery_;
};

}  // namespace tovrin::app
