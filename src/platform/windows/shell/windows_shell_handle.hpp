#pragma once

// The Windows shell as the bridge's logic reaches it (app::ShellHandle): the window,
// the loop, the tray and its balloons, the file dialog, and the page in the window,
// which rests (WebView2's suspension) while the bridge does not need it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.hpp"
#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_main_window.hpp"

namespace tovrin::windows_shell {

class WindowsShellHandle : public app::ShellHandle {
 public:
  WindowsShellHandle(Win32MainWindow& window, Win32EventLoop& loop) : window_(window), loop_(loop) {}

  app::WindowControl* main_window() override { return &window_; }
  app::EventLoop& event_loop() override { return loop_; }
  app::Desktop desktop() override { return app::Desktop::Windows; }
  Result<app::TrayControl*> create_tray(const app::TrayDescription& tray, app::TrayEvents& events) override;
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override;
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;
  void request_exit(int status) override { loop_.quit(status); }

  bool release_page() override;
  void restore_page() override;
  bool page_loaded() override;
  void recover_page(app::PageFailure how) override;
  void tell_page_sync_now() override;
  std::unique_ptr<app::LoopTimer> make_timer() override;

  // The page in the window, while it exists.
  void set_page(PageView* page) { page_ = page; }
  // Before the window goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }

 private:
  Win32MainWindow& window_;
  Win32EventLoop& loop_;
  std::unique_ptr<app::TrayControl> tray_;
  PageView* page_ = nullptr;
};

}  // namespace tovrin::windows_shell
