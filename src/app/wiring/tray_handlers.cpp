/*
 * Carries out the tray menu's choices by item id. The launch-at-login item asks the service for
 * its present state, requests the opposite, and updates the mark only once the service has
 * accepted.
 */
#include "app/wiring/tray_handlers.hpp"

#include "app/shell/tray_description.hpp"

namespace tovrin::app {

void handle_tray_menu_item(std::string_view item_id, ShellHandle& shell, TrayControl& tray,
                           LaunchAtLogin& launch_at_login, std::ostream& diagnostics) {
  if (item_id == tray_item::kAutostart) {
    toggle_launch_at_login(launch_at_login, tray, diagnostics);
  } else if (item_id == tray_item::kQuit) {
    shell.request_exit(0);
  }
}

void toggle_launch_at_login(LaunchAtLogin& launch_at_login, TrayControl& tray, std::ostream& diagnostics) {
  const auto currently = launch_at_login.is_enabled();
  // Only a successful answer of true leads to disable; false or an error leads to enable.
  const bool enable = !(currently && *currently);
  auto changed = enable ? launch_at_login.enable() : launch_at_login.disable();
  if (!changed) {
    diagnostics << "Could not change autostart setting: " << changed.error() << std::endl;
    // Returning here leaves the mark as it was, since nothing changed.
    return;
  }
  if (auto marked = tray.set_checked(tray_item::kAutostart, enable); !marked) {
    diagnostics << "Could not update tray menu item: " << marked.error() << std::endl;
  }
}

}  // namespace tovrin::app
