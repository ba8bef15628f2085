/*
 * Runs two timers against each other: quiet_ restarts with each report, countdown_ only with the
 * first. Whichever fires first cancels the other and decides whether the page recovered or is
 * given up.
 */
#include "platform/windows/shell/unresponsive_page.hpp"

#include <utility>

namespace tovrin::windows_shell {

UnresponsivePage::UnresponsivePage(std::unique_ptr<app::LoopTimer> countdown, std::unique_ptr<app::LoopTimer> quiet,
                                   std::ostream& diagnostics, std::function<void()> gave_up)
    : countdown_(std::move(countdown)),
      quiet_(std::move(quiet)),
      diagnostics_(diagnostics),
      gave_up_(std::move(gave_up)) {}

void UnresponsivePage::reported() {
  // Each report pushes back the moment it is taken as over.
  quiet_->start(kResponsiveAgainAfter, [this] { responsive_again(); });
  // Reports at 0 and 5 s let quiet_ end the countdown at 25 s; one more at 15 s moves quiet_ to 35
  // s, so the page is given up at 30 s.
  if (counting_down_) return;
  counting_down_ = true;
  diagnostics_ << "tovrin-bridge-page: the page is not answering (WebView2 reports its render process "
                  "unresponsive); it is kept, and given up if it stays so for "
               << kUnresponsiveLimit.count() << " s" << std::endl;
  countdown_->start(kUnresponsiveLimit, [this] {
    counting_down_ = false;
    // Left running, quiet_ would later announce that the abandoned page answers again.
    quiet_->cancel();
    diagnostics_ << "tovrin-bridge-page: the page has not answered for " << kUnresponsiveLimit.count()
                 << " s; the page host ends" << std::endl;
    if (gave_up_) gave_up_();
  });
}

void UnresponsivePage::answered() {
  // Signs of life outside a countdown must not log a recovery.
  if (counting_down_) responsive_again();
}

void UnresponsivePage::responsive_again() {
  forget();
  diagnostics_ << "tovrin-bridge-page: the page answers again" << std::endl;
}

void UnresponsivePage::forget() {
  counting_down_ = false;
  countdown_->cancel();
  quiet_->cancel();
}

}  // namespace tovrin::windows_shell
