/*
 * Flips launch at login by asking the service, changing the setting and then marking the tray
 * item.
 */
#include "app/launch_at_login_toggle.hpp"

#include "app/tray_description.hpp"

namespace tovrin::app {

void toggle_launch_at_login(LaunchAtLogin& launch_at_login, TrayControl& tray, std::ostream& diagnostics) {
  const auto currently = launch_at_login.is_enabled();
  const bool enable = !(currently && *currently);
  auto changed = enable ? launch_at_login.enable() : launch_at_login.disable();
  if (!changed) {
    diagnostics << "Could not change autostart setting: " << changed.error() << std::endl;
    // The mark is left alone here, so it does not show a change the service reported as failed.
    return;
  }
  if (auto marked = tray.set_checked(tray_item::kAutostart, enable); !marked) {
    diagnostics << "Could not update tray menu item: " << marked.error() << std::endl;
  }
}

}  // namespace tovrin::app
