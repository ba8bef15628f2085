#pragma once

// Brings the bridge's window back: shown, out of the minimised state, focused and in
// front. Used by the tray icon and by the tray menu's "Show Tovrin Bridge".

#include "app/window_control.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// No window: nothing to do. A failing step ends it with that step's text; the
// window stays as far as it got.
Result<void> show_main_window(WindowControl* window);

}  // namespace tovrin::app
