#pragma once

// The window as the command minimize_to_tray sees it: the shell's window, hide only.
// Commands run off the event-loop thread, so the hide is done on that thread.

#include <functional>
#include <utility>

#include "app/shell/event_loop.hpp"
#include "app/shell/window_control.hpp"
#include "core/services/main_window.hpp"

namespace tovrin::app {

class WindowMainWindow final : public MainWindow {
 public:
  // after_hide runs, on the event-loop thread, after each hide that succeeded.
  WindowMainWindow(WindowControl& window, EventLoop& loop, std::function<void()> after_hide)
      : window_(window), loop_(loop), after_hide_(std::move(after_hide)) {}
  Result<void> hide() override {
    Result<void> hidden;
    loop_.run_and_wait([this, &hidden] {
      hidden = window_.hide();
      if (hidden && after_hide_) after_hide_();
    });
    return hidden;
  }

 private:
  WindowControl& window_;
  EventLoop& loop_;
  std::function<void()> after_hide_;
};

}  // namespace tovrin::app
