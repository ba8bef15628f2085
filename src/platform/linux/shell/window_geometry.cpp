/*
 * Writes a window geometry as one command-line argument and reads it back, accepting on the way in
 * only text that the number parser and the final checks use up completely.
 */
#include "platform/linux/shell/window_geometry.hpp"

#include <charconv>
#include <cstddef>

namespace tovrin::linux_shell {
namespace {

// Takes one number off the front and leaves the rest: "12,5" gives 12 and leaves ",5". Text that
// overflows an int fails and stays unconsumed.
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
  // Trailing text such as a fifth number is refused, as is a size of zero or less; x and y may be
  // negative.
  if (!argument.empty() || geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

std::string geometry_argument(const WindowGeometry& geometry) {
  return std::string(kGeometryArgument) + std::to_string(geometry.x) + "," + std::to_string(geometry.y) + "," +
         std::to_string(geometry.width) + "," + std::to_string(geometry.height);
}

}  // namespace tovrin::linux_shell
