#pragma once

// What the tray menu's items do beside "Show Tovrin Bridge", which the application
// handles as it handles a click on the icon.

#include <ostream>
#include <string_view>

#include "app/shell/shell.hpp"
#include "core/services/launch_at_login.hpp"

namespace tovrin::app {

// autostart: launch at login flips; quit: the process ends with status 0; any other
// id: nothing.
void handle_tray_menu_item(std::string_view item_id, ShellHandle& shell, TrayControl& tray,
                           LaunchAtLogin& launch_at_login, std::ostream& diagnostics);

// The launch-at-login item ("Start with Windows"): flips launch at login and sets the
// item's mark. Decides from what the service says now, not from the mark, so that one
// use after a change from the page brings the mark back in step. A failed question
// counts as "not enabled". Failures are reported on the diagnostics stream, one line
// each.
void toggle_launch_at_login(LaunchAtLogin& launch_at_login, TrayControl& tray, std::ostream& diagnostics);

}  // namespace tovrin::app
