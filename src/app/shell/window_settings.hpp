#pragma once

// The one window, as every platform's shell creates it.

#include <string_view>

#include "core/identity.hpp"

namespace tovrin::app {

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = identity::kProductName;
  // Inner (client-area) sizes in logical pixels.
  int width = 480;
  int height = 660;
  int min_width = 420;
  int min_height = 560;
};

}  // namespace tovrin::app
