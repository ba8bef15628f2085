#pragma once

// What the bridge's logic may do with its one window. The desktop shell of each
// platform implements it over its own window; tests implement it with fakes.

#include "core/result.hpp"

namespace tovrin::app {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Result<void> show() = 0;
  // Off the screen and the taskbar. The page stays loaded until the bridge lets it go
  // (PageKeeper).
  virtual Result<void> hide() = 0;
  // Out of the minimized state.
  virtual Result<void> restore() = 0;
  // Keyboard focus and in front of other windows.
  virtual Result<void> focus_and_raise() = 0;
  virtual Result<bool> is_minimized() = 0;
};

}  // namespace tovrin::app
