/*
 * Runs the steps in order, show, restore, then focus, and returns the first error without trying
 * the rest.
 */
#include "app/show_main_window.hpp"

namespace tovrin::app {

Result<void> show_main_window(WindowControl* window) {
  if (window == nullptr) return {};
  if (auto shown = window->show(); !shown) return shown;
  if (auto restored = window->restore(); !restored) return restored;
  return window->focus_and_raise();
}

}  // namespace tovrin::app
