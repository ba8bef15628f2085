/*
 * Routes tray clicks and menu choices to the window, the launch-at-login toggle or the event
 * loop's exit. Failures to show the window go to the diagnostics stream and end there.
 */
#include "app/tray_handlers.hpp"

#include "app/launch_at_login_toggle.hpp"
#include "app/show_main_window.hpp"
#include "app/tray_description.hpp"

namespace tovrin::app {

void handle_tray_activation(ShellHandle& shell, std::ostream& diagnostics) {
  // A null window counts as success here, so nothing is written for it.
  if (auto shown = show_main_window(shell.main_window()); !shown) {
    diagnostics << "Could not show bridge window: " << shown.error() << std::endl;
  }
}

void handle_tray_menu_item(std::string_view item_id, ShellHandle& shell, TrayControl& tray,
                           LaunchAtLogin& launch_at_login, std::ostream& diagnostics) {
  if (item_id == tray_item::kShow) {
    handle_tray_activation(shell, diagnostics);
  } else if (item_id == tray_item::kAutostart) {
    toggle_launch_at_login(launch_at_login, tray, diagnostics);
  } else if (item_id == tray_item::kQuit) {
    // Only asks the loop to end; run_shell then returns with status 0.
    shell.request_exit(0);
  }
}

}  // namespace tovrin::app
