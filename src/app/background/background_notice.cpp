/*
 * Sends the notice at most once per object; the flag is set before the attempt, so a failed
 * notification is logged but not retried.
 */
#include "app/background/background_notice.hpp"

namespace tovrin::app {

void BackgroundNotice::window_hidden(ShellHandle& shell, TrayControl* tray, std::ostream& diagnostics) {
  if (told_) return;
  if (tray != nullptr && tray->has_host()) return;
  told_ = true;
  if (auto shown = shell.notify(kBackgroundNoticeTitle, kBackgroundNoticeBody, {}); !shown) {
    diagnostics << "Could not show notification: " << shown.error() << std::endl;
  }
}

}  // namespace tovrin::app
