#pragma once

// How paths are written on an operating system: which characters separate their
// components, which one the bridge writes between components it appends, and whether
// a path may begin with a drive ("D:") or a network share ("\\server\share").
// Both styles are plain values so path logic can be tested for either on any system;
// the one the bridge runs with is chosen by the per-system source file.

#include <cstddef>
#include <string_view>

namespace tovrin {

struct PathStyle {
  std::string_view separators;  // every character that separates components
  char preferred_separator;     // written before each appended component
  bool has_drive_prefixes;      // "D:", "\\server\share"

  constexpr bool is_separator(char ch) const { return separators.find(ch) != std::string_view::npos; }

  // Length of the part before the first component that can be removed: the drive or
  // share and the root separators after it ("/", "D:\", "\\server\share\"); 0 for
  // a relative path.
  std::size_t root_length(std::string_view path) const;
};

inline constexpr PathStyle kPosixPathStyle{"/", '/', false};
inline constexpr PathStyle kWindowsPathStyle{"\\/", '\\', true};

// The style of the system the bridge was built for (path_style_<system>.cpp).
const PathStyle& native_path_style();

}  // namespace tovrin
