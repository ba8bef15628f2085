/*
 * Converts a window's position and size to and from two forms: a command-line argument and a JSON
 * object. Both readers fill a local geometry and return it only once all four fields have parsed
 * and the width and height are positive, so a caller gets a complete geometry or nothing.
 */
#include "app/page/window_geometry.hpp"

#include <charconv>
#include <climits>
#include <cstddef>
#include <utility>

namespace tovrin::app {
namespace {

// Takes a decimal int off the front of text, so the caller next sees the comma or the end. A
// number too large for int fails and leaves text as it was.
bool read_int(std::string_view& text, int& value) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{}) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

std::optional<WindowGeometry> geometry_argument(std::string_view argument) {
  if (!argument.starts_with(kGeometryArgument)) return std::nullopt;
  argument.remove_prefix(kGeometryArgument.size());
  WindowGeometry geometry;
  int* fields[] = {&geometry.x, &geometry.y, &geometry.width, &geometry.height};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (!argument.starts_with(',')) return std::nullopt;
      argument.remove_prefix(1);
    }
    if (!read_int(argument, *fields[i])) return std::nullopt;
  }
  // "--geometry=10,-20,800,600px" fails here on the leftover "px"; without it the negative y would
  // pass.
  if (!argument.empty() || geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

std::string geometry_argument(const WindowGeometry& geometry) {
  return std::string(kGeometryArgument) + std::to_string(geometry.x) + "," + std::to_string(geometry.y) + "," +
         std::to_string(geometry.width) + "," + std::to_string(geometry.height);
}

nlohmann::ordered_json geometry_detail(const WindowGeometry& geometry) {
  return {{"x", geometry.x}, {"y", geometry.y}, {"width", geometry.width}, {"height", geometry.height}};
}

std::optional<WindowGeometry> geometry_of_detail(const nlohmann::json& detail) {
  if (!detail.is_object()) return std::nullopt;
  WindowGeometry geometry;
  for (auto [name, field] : {std::pair{"x", &geometry.x}, std::pair{"y", &geometry.y},
                             std::pair{"width", &geometry.width}, std::pair{"height", &geometry.height}}) {
    const auto value = detail.find(name);
    if (value == detail.end() || !value->is_number_integer()) return std::nullopt;
    // Read wider than int first, so that 2147483648 is refused below rather than wrapped to a
    // negative int.
    const auto number = value->get<long long>();
    if (number < INT_MIN || number > INT_MAX) return std::nullopt;
    *field = static_cast<int>(number);
  }
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

}  // namespace tovrin::app
