#pragma once

// What happens when the member uses the tray icon or its menu.

#include <ostream>
#include <string_view>

#include "app/shell.hpp"
#include "core/services/launch_at_login.hpp"

namespace tovrin::app {

// A click on the icon: the window comes back.
void handle_tray_activation(ShellHandle& shell, std::ostream& diagnostics);

// show: the window comes back; autostart: launch at login flips; quit: the process
// ends with status 0; any other id: nothing.
void handle_tray_menu_item(std::string_view item_id, ShellHandle& shell, TrayControl& tray,
                           LaunchAtLogin& launch_at_login, std::ostream& diagnostics);

}  // namespace tovrin::app
