#include "app/background/background_notice.hpp"

namespace tovrin::app {

void BackgroundNotice::window_hidden(ShellHandle& shell, TrayControl* tray, std::ostream& diagnostics) {
  if (told_) return;
  if (tray != nullptr && tray->has_host()) return;
  // Told only once it was sent: at sign-in the notification service may not be up
  // yet, and a notice lost then would stay unsaid for the whole run. The next hide
  // tries again.
  if (auto shown = shell.notify(kBackgroundNoticeTitle, kBackgroundNoticeBody, {}); !shown) {
    diagnostics << "Could not show notification: " << shown.error() << std::endl;
    return;
  }
  told_ = true;
}

}  // namespace tovrin::app
