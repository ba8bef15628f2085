#pragma once

// The resident bridge's desktop on Linux: GLib's loop and timers, the tray as a
// StatusNotifierItem, notices through the desktop's notification service, and the page
// host started with a socket pair. GLib/GIO only: no GTK and no web engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <glib.h>

#include "app/resident/resident_desktop.hpp"
#include "platform/linux/shell/desktop_notification.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/linux_tray.hpp"

namespace tovrin::linux_shell {

class LinuxDesktop final : public app::ResidentDesktop {
 public:
  // page_host is the page host's program.
  explicit LinuxDesktop(std::filesystem::path page_host);
  ~LinuxDesktop() override;
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  app::Desktop desktop() const override { return app::Desktop::Linux; }
  app::EventLoop& event_loop() override { return loop_; }
  void run_loop() override;
  void run_loop_until(const std::function<bool()>& done) override;
  void quit_loop() override;
  std::unique_ptr<app::LoopTimer> make_timer() override;
  Result<app::TrayControl*> create_tray(const app::TrayDescription& tray, app::TrayEvents& events) override;
  void remove_tray() override { tray_.reset(); }
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override;
  Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                  std::function<void()> clicked) override;
  Result<void> open_in_browser(const std::string& url) override;
  app::StartPageHostChild page_host_starter() override;
  // The window takes the focus itself, as it maps with the launcher's start.
  void let_take_foreground(std::uint64_t) override {}

 private:
  std::filesystem::path page_host_;
  GlibEventLoop loop_;
  GMainLoop* main_loop_;
  DesktopNotifier notifier_;
  std::unique_ptr<LinuxTray> tray_;
};

}  // namespace tovrin::linux_shell
