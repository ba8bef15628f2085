#pragma once

// The tray menu's launch-at-login item ("Start with Windows"): flips launch at login and sets the item's mark.

#include <ostream>

#include "app/tray_control.hpp"
#include "core/services/launch_at_login.hpp"

namespace tovrin::app {

// Decides from what the service says now, not from the mark, so that one use after a
// change from the page brings the mark back in step. A failed question counts as
// "not enabled". Failures are reported on the diagnostics stream, one line each.
void toggle_launch_at_login(LaunchAtLogin& launch_at_login, TrayControl& tray, std::ostream& diagnostics);

}  // namespace tovrin::app
