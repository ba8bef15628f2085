#pragma once

// What happens to the bridge's window. Closing or minimizing it sends it to the tray;
// only "Quit" ends the bridge. The tray icon, its menu and a second start bring it back.

#include <ostream>

#include "app/shell/shell.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// The shell refuses every close request itself and then calls this. True when the
// event hid the window.
bool handle_window_event(WindowEvent event, WindowControl& window, std::ostream& diagnostics);

// Brings the window back: shown, out of the minimized state, focused and in front. No
// window: nothing to do. A failing step ends it with that step's text; the window
// stays as far as it got.
Result<void> show_main_window(WindowControl* window);

}  // namespace tovrin::app
