#pragma once

// The window `main` as a Win32 top-level window: the title, the size in logical
// pixels at the monitor's scale, the smallest size, the app icon. Closing and
// minimizing are turned into window events for the bridge's handler (minimizing's
// from the loop, after the system's minimize is done); the window itself never
// closes on its own.

#include <functional>
#include <memory>

#include "app/shell/shell.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// What fills the window's client area (the web view).
class WindowContent {
 public:
  virtual ~WindowContent() = default;
  // The client area's new bounds.
  virtual void fit(const RECT& bounds) = 0;
  // The window took the keyboard focus.
  virtual void focus() = 0;
  // The window moved: popups the content opens (a list's drop-down) follow it.
  virtual void window_moved() = 0;
  // The window was shown (true) or hidden (false).
  virtual void shown(bool) {}
};

class Win32MainWindow final : public app::WindowControl {
 public:
  using EventHandler = std::function<void(app::WindowEvent)>;

  // Hidden until open().
  static Result<std::unique_ptr<Win32MainWindow>> create(const app::WindowSettings& settings, EventHandler on_event);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  HWND handle() const { return window_; }
  // What fills the client area from now on (null: nothing); it must outlive the window
  // or be replaced first.
  void set_content(WindowContent* content);
  // Shown and focused, as the window is created; window events arrive from now on.
  void open();

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> restore() override;
  Result<void> focus_and_raise() override;
  Result<bool> is_minimized() override;

 private:
  Win32MainWindow(const app::WindowSettings& settings, EventHandler on_event);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  // The outer size for an inner size in logical pixels, at the window's DPI.
  SIZE outer_size(int logical_width, int logical_height) const;
  void fit_content();

  app::WindowSettings settings_;
  EventHandler on_event_;
  HWND window_ = nullptr;
  bool opened_ = false;
  // A minimize's event waits in the queue: a second minimize adds none.
  bool minimize_posted_ = false;
  WindowContent* content_ = nullptr;
};

}  // namespace tovrin::windows_shell
