#pragma once

// Closing or minimising the window sends it to the tray; only "Quit" ends the bridge.
// The shell refuses every close request itself and then calls this.

#include <ostream>

#include "app/shell.hpp"

namespace tovrin::app {

// True when the event hid the window.
bool handle_window_event(WindowEvent event, WindowControl& window, std::ostream& diagnostics);

}  // namespace tovrin::app
