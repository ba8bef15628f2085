#include "app/window_events.hpp"

namespace tovrin::app {
namespace {

void hide_to_tray(WindowControl& window, std::ostream& diagnostics) {
  if (auto hidden = window.hide(); !hidden) {
    diagnostics << "Could not hide bridge window: " << hidden.error() << std::endl;
  }
}

}  // namespace

void handle_window_event(WindowEvent event, WindowControl& window, std::ostream& diagnostics) {
  switch (event) {
    case WindowEvent::CloseRequested:
      hide_to_tray(window, diagnostics);
      return;
    case WindowEvent::Resized: {
      auto minimised = window.is_minimised();
      if (!minimised || !*minimised) return;
      // Restored first, so that the tray brings it back in its normal state; a
      // failure there does not stop the hide.
      (void)window.restore();
      hide_to_tray(window, diagnostics);
      return;
    }
  }
}

}  // namespace tovrin::app
