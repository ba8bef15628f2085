#pragma once

// A window's place (app::WindowGeometry) read from it and given to it.

#include <windows.h>

#include <optional>

#include "app/page/window_geometry.hpp"

namespace tovrin::windows_shell {

// The window's restored rectangle, whether it is shown, hidden or minimized.
std::optional<app::WindowGeometry> window_geometry(HWND window);
// Puts the window there, leaving it shown or hidden.
void place_window(HWND window, const app::WindowGeometry& geometry);

}  // namespace tovrin::windows_shell
