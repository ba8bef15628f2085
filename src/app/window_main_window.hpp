#pragma once

// The window as the command minimize_to_tray sees it: the shell's window, hide only.

#include <functional>
#include <utility>

#include "app/window_control.hpp"
#include "core/services/main_window.hpp"

namespace tovrin::app {

class WindowMainWindow final : public MainWindow {
 public:
  // after_hide runs after each hide that succeeded.
  WindowMainWindow(WindowControl& window, std::function<void()> after_hide)
      : window_(window), after_hide_(std::move(after_hide)) {}
  Result<void> hide() override {
    auto hidden = window_.hide();
    if (hidden && after_hide_) after_hide_();
    return hidden;
  }

 private:
  WindowControl& window_;
  std::function<void()> after_hide_;
};

}  // namespace tovrin::app
