#pragma once

// What the commands may do with the bridge's one window. The shell implements it;
// hosts without a window pass none.

#include "core/result.hpp"

namespace tovrin {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Takes the window off the screen and the taskbar; the schedule goes on.
  virtual Result<void> hide() = 0;
};

}  // namespace tovrin
