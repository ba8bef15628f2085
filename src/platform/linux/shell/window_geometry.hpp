#pragma once

// Where the window was and how large, as the resident bridge keeps it between page
// hosts, which take it on their command line: "--geometry=X,Y,WIDTH,HEIGHT".

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::linux_shell {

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

}  // namespace tovrin::linux_shell
