#pragma once

// Watches a page whose render process WebView2 reports unresponsive. WebView2 says so
// again every few seconds for as long as it lasts, and says nothing when it ends, so:
//
//   - the first report starts a countdown of kUnresponsiveLimit; the page and the
//     replies owed to it are kept meanwhile;
//   - the page is taken as answering again, and the countdown ends, on a sign of
//     life (a message from the page, or a load of the page that succeeded), or when
//     kResponsiveAgainAfter passes without another report (longer than the runtime's
//     pause between two reports);
//   - a countdown that runs out while the reports keep coming gives the page up
//     (gave_up), and the page host ends so that the bridge's recovery starts another.
//
// Everything here runs on the loop's thread.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

#include "app/shell/loop_timer.hpp"

namespace tovrin::windows_shell {

// How long a page may stay unanswering before the page host gives it up.
inline constexpr std::chrono::seconds kUnresponsiveLimit{30};
// How long without another report before a page is taken as answering again.
inline constexpr std::chrono::seconds kResponsiveAgainAfter{20};

class UnresponsivePage {
 public:
  // Both timers run on the loop; gave_up runs from the countdown's timer, once.
  UnresponsivePage(std::unique_ptr<app::LoopTimer> countdown, std::unique_ptr<app::LoopTimer> quiet,
                   std::ostream& diagnostics, std::function<void()> gave_up);
  UnresponsivePage(const UnresponsivePage&) = delete;
  UnresponsivePage& operator=(const UnresponsivePage&) = delete;

  // WebView2 reports the page's render process unresponsive (again).
  void reported();
  // A sign of life from the page.
  void answered();
  // The page is gone or loading afresh: nothing to wait for any more, and nothing said.
  void forget();
  bool counting_down() const { return counting_down_; }

 private:
  void responsive_again();

  std::unique_ptr<app::LoopTimer> countdown_;
  std::unique_ptr<app::LoopTimer> quiet_;
  std::ostream& diagnostics_;
  std::function<void()> gave_up_;
  bool counting_down_ = false;
};

}  // namespace tovrin::windows_shell
