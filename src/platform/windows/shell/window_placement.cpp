/*
 * Converts between a position with a size and the edges that WINDOWPLACEMENT holds.
 */
#include "platform/windows/shell/window_placement.hpp"

namespace tovrin::windows_shell {

std::optional<app::WindowGeometry> window_geometry(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(window, &placement)) return std::nullopt;
  const RECT& normal = placement.rcNormalPosition;
  // An empty or inverted rectangle yields nothing, so a returned width and height are at least 1.
  if (normal.right <= normal.left || normal.bottom <= normal.top) return std::nullopt;
  return app::WindowGeometry{normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top};
}

// A minimized or maximized window counts as visible too, so it returns to its normal state here.
void place_window(HWND window, const app::WindowGeometry& geometry) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(window, &placement)) return;
  // Right and bottom are edges, not sizes: x 100 with width 800 gives right 900.
  placement.rcNormalPosition = RECT{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
  // The system keeps a rectangle that no monitor shows any more on one that does.
  placement.showCmd = ::IsWindowVisible(window) ? SW_SHOWNORMAL : SW_HIDE;
  placement.flags = 0;
  ::SetWindowPlacement(window, &placement);
}

}  // namespace tovrin::windows_shell
