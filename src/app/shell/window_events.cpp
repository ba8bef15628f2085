#include "app/shell/window_events.hpp"

namespace tovrin::app {
namespace {

bool hide_to_tray(WindowControl& window, std::ostream& diagnostics) {
  if (auto hidden = window.hide(); !hidden) {
    diagnostics << "Could not hide bridge window: " << hidden.error() << std::endl;
    return false;
  }
  return true;
}

}  // namespace

bool handle_window_event(WindowEvent event, WindowControl& window, std::ostream& diagnostics) {
  switch (event) {
    case WindowEvent::CloseRequested:
      return hide_to_tray(window, diagnostics);
    case WindowEvent::Resized: {
      auto minimized = window.is_minimized();
      if (!minimized || !*minimized) return false;
      // Restored first, so that the tray brings it back in its normal state; a
      // failure there does not stop the hide.
      (void)window.restore();
      return hide_to_tray(window, diagnostics);
    }
  }
  return false;
}

Result<void> show_main_window(WindowControl* window) {
  if (window == nullptr) return {};
  if (auto shown = window->show(); !shown) return shown;
  if (auto restored = window->restore(); !restored) return restored;
  return window->focus_and_raise();
}

}  // namespace tovrin::app
