#pragma once

// Where the window was and how large, as the resident bridge keeps it between page
// hosts: a page host reports it as {"x","y","width","height"} when the window moved
// (and as it hides or ends), and the next one takes it on its command line,
// "--geometry=X,Y,WIDTH,HEIGHT". On Windows it is the window's restored rectangle in
// workspace coordinates, as window placements are.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovrin::app {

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

// As the page host reports it and the bridge reads it; nothing when the detail is not
// a well-formed one.
nlohmann::ordered_json geometry_detail(const WindowGeometry& geometry);
std::optional<WindowGeometry> geometry_of_detail(const nlohmann::json& detail);

}  // namespace tovrin::app
