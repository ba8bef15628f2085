#pragma once

// The resident bridge on Windows as the bridge's logic reaches it (app::ShellHandle):
// the loop, the tray and its balloons, the timers, and the window and its page, which
// live in the page host, a process of its own that this one starts when the window is
// to be shown or the page is needed and ends when the bridge lets the page go.
// Whatever ends the page host (a crash, a kill, its web engine's failure) ends only
// the page: the bridge brings it back.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page_commands.hpp"
#include "app/shell.hpp"
#include "platform/windows/shell/page_host_process.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/window_geometry.hpp"

namespace tovrin::windows_shell {

class ResidentShell;

// The window as the bridge's logic sees it: the page host's, shown and hidden over the
// channel. Minimising is the page host's to turn into a hide, so it is never seen here.
class PageHostWindow final : public app::WindowControl {
 public:
  explicit PageHostWindow(ResidentShell& shell) : shell_(shell) {}
  Result<void> show() override;
  Result<void> hide() override;
  // Showing restores and raises the window as well.
  Result<void> restore() override { return {}; }
  Result<void> focus_and_raise() override { return {}; }
  Result<bool> is_minimised() override { return false; }

 private:
  ResidentShell& shell_;
};

class ResidentShell : public app::ShellHandle {
 public:
  // page_host is the page host's program; hooks must outlive the shell.
  ResidentShell(Win32EventLoop& loop, app::PageCommands& commands, const std::filesystem::path& page_host,
                const app::ShellHooks& hooks, std::ostream& diagnostics);

  app::WindowControl* main_window() override { return &window_; }
  app::EventLoop& event_loop() override { return loop_; }
  app::Desktop desktop() override { return app::Desktop::Windows; }
  Result<app::TrayControl*> create_tray(const app::TrayDescription& tray, app::TrayEvents& events) override;
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override;
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;
  void request_exit(int status) override;

  bool release_page() override;
  void restore_page() override;
  bool page_loaded() override { return page_wanted_; }
  void recover_page(app::PageFailure how) override;
  void tell_page_sync_now() override { host_.send(app::BridgeEvent::SyncNow); }
  std::unique_ptr<app::LoopTimer> make_timer() override;

  int exit_status() const { return exit_status_; }
  bool page_host_running() const { return host_.running(); }
  DWORD page_host_pid() const { return host_.pid(); }

  void show_window();
  void hide_window();
  // The setup step has run: the window shows from now on when the bridge wants it
  // shown, and not before (a hidden start never shows it).
  void setup_done();
  // Before the loop goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }

 private:
  void start_host();
  void send_show();
  void on_host_event(app::PageHostEvent event, const nlohmann::json& detail);
  void host_ended();
  void page_process_failed();

  Win32EventLoop& loop_;
  const app::ShellHooks& hooks_;
  std::ostream& diagnostics_;
  PageHostProcess host_;
  PageHostWindow window_;
  std::unique_ptr<app::TrayControl> tray_;
  std::optional<WindowGeometry> geometry_;
  std::optional<nlohmann::json> chosen_;
  bool choosing_ = false;
  bool page_wanted_ = false;
  // The window as the bridge last asked for it: a page host started meanwhile shows it.
  bool window_shown_ = true;
  bool set_up_ = false;
  bool exiting_ = false;
  int exit_status_ = 0;
};

}  // namespace tovrin::windows_shell
