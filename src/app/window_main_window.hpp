#pragma once

// The window as the command minimize_to_tray sees it: the shell's window, hide only.

#include "app/window_control.hpp"
#include "core/services/main_window.hpp"

namespace tovrin::app {

class WindowMainWindow final : public MainWindow {
 public:
  explicit WindowMainWindow(WindowControl& window) : window_(window) {}
  Result<void> hide() override { return window_.hide(); }

 private:
  WindowControl& window_;
};

}  // namespace tovrin::app
