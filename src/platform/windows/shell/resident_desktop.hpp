#pragma once

// The resident bridge's desktop on Windows: the thread's message loop and its timers,
// the icon in the notification area with its balloons, and the page host started with
// a pipe pair inside a job object. No web engine.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/resident/resident_desktop.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::windows_shell {

class WindowsDesktop final : public app::ResidentDesktop {
 public:
  // page_host is the page host's program; loop must outlive the desktop.
  WindowsDesktop(Win32EventLoop& loop, std::filesystem::path page_host);

  app::Desktop desktop() const override { return app::Desktop::Windows; }
  app::EventLoop& event_loop() override { return loop_; }
  void run_loop() override { (void)loop_.run(); }
  void run_loop_until(const std::function<bool()>& done) override { loop_.run_until(done); }
  void quit_loop() override { loop_.quit(0); }
  std::unique_ptr<app::LoopTimer> make_timer() override;
  Result<app::TrayControl*> create_tray(const app::TrayDescription& tray, app::TrayEvents& events) override;
  void remove_tray() override { tray_.reset(); }
  // A balloon of the tray icon.
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override;
  // A balloon has no buttons: its click is the action.
  Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view,
                                  std::function<void()> clicked) override {
    return notify(title, body, std::move(clicked));
  }
  Result<void> open_in_browser(const std::string& url) override;
  app::StartPageHostChild page_host_starter() override;
  // The page host may bring a window to the front only when this process allows it.
  void let_take_foreground(std::uint64_t page_host_process_id) override {
    ::AllowSetForegroundWindow(static_cast<DWORD>(page_host_process_id));
  }

 private:
  Win32EventLoop& loop_;
  std::filesystem::path page_host_;
  std::unique_ptr<app::TrayControl> tray_;
};

}  // namespace tovrin::windows_shell
