#include "platform/windows/shell/tray_icon.hpp"

#include <utility>

#include "platform/windows/shell/notify_icon_tray.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<app::TrayControl>> create_tray_icon(HWND owner, const app::TrayDescription& tray,
                                                           app::TrayEvents& events) {
  // The icon's window must belong to the thread whose loop runs the bridge's window,
  // or its clicks would wait for a loop that never looks at them.
  if (owner != nullptr && ::GetWindowThreadProcessId(owner, nullptr) != ::GetCurrentThreadId()) {
    return Error{"Could not create the tray icon: it must be made on the thread of the bridge's window."};
  }
  auto icon = NotifyIconTray::create(tray, events);
  if (!icon) return std::move(icon).take_error();
  return std::unique_ptr<app::TrayControl>(std::move(*icon));
}

Result<void> show_balloon(app::TrayControl& tray, std::string_view title, std::string_view body,
                          std::function<void()> clicked) {
  auto* icon = dynamic_cast<NotifyIconTray*>(&tray);
  if (icon == nullptr) return Error{"Could not show the notification: the tray icon is not a Windows one."};
  return icon->show_balloon(title, body, std::move(clicked));
}

}  // namespace tovrin::windows_shell
