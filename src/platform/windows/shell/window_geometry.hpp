#pragma once

// Where the window was and how large, as the resident bridge keeps it between page
// hosts, which take it on their command line: "--geometry=X,Y,WIDTH,HEIGHT", the
// window's restored rectangle in workspace coordinates (as window placements are).

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrin::windows_shell {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline constexpr std::string_view kGeometryArgument = "--geometry=";

// The geometry an argument names; nothing when it is not a well-formed one.
std::optional<WindowGeometry> geometry_argument(std::string_view argument);
std::string geometry_argument(const WindowGeometry& geometry);

// As the page host reports it ({"x","y","width","height"}) and the bridge reads it.
nlohmann::ordered_json geometry_detail(const WindowGeometry& geometry);
std::optional<WindowGeometry> geometry_of_detail(const nlohmann::json& detail);

// The window's restored rectangle, whether it is shown, hidden or minimised.
std::optional<WindowGeometry> window_geometry(HWND window);
// Puts the window there, leaving it shown or hidden.
void place_window(HWND window, const WindowGeometry& geometry);

}  // namespace tovrin::windows_shell
