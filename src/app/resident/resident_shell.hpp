#pragma once

// The resident bridge's shell: the bridge's logic reaches its window, tray and page
// through it (ShellHandle). The window and its page live in the page host, a process
// of its own that this side starts when the window is to be shown or the page is
// needed, and ends when the bridge lets the page go. Whatever ends the page host (a
// crash, a kill, its web engine's failure) ends only the page: the bridge brings it
// back. The window is remembered where it was between page hosts.
//
// The same on every system; the system's loop, tray, notices and page host's program
// come from its ResidentDesktop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/page/page_commands.hpp"
#include "app/page/page_host_process.hpp"
#include "app/page/window_geometry.hpp"
#include "app/resident/resident_desktop.hpp"
#include "app/shell/shell.hpp"

namespace tovrin::app {

class ResidentShell;

// How long a page host has, once started or told to reload, to say how the page's load
// ended (page-loaded) before it is taken for hung and ended.
inline constexpr std::chrono::seconds kPageLoadWait{30};

// The window as the bridge's logic sees it: the page host's, shown and hidden over the
// channel. Minimizing is the page host's to turn into a hide, so it is never seen here.
class ResidentWindow final : public WindowControl {
 public:
  explicit ResidentWindow(ResidentShell& shell) : shell_(shell) {}
  Result<void> show() override;
  Result<void> hide() override;
  // Showing restores and raises the window as well.
  Result<void> restore() override { return {}; }
  Result<void> focus_and_raise() override { return {}; }
  Result<bool> is_minimized() override { return false; }

 private:
  ResidentShell& shell_;
};

class ResidentShell final : public ShellHandle {
 public:
  // desktop, commands and hooks must outlive the shell.
  ResidentShell(ResidentDesktop& desktop, PageCommands& commands, const ShellHooks& hooks, std::ostream& diagnostics);

  WindowControl* main_window() override { return &window_; }
  EventLoop& event_loop() override { return desktop_.event_loop(); }
  Desktop desktop() override { return desktop_.desktop(); }
  Result<TrayControl*> create_tray(const TrayDescription& tray, TrayEvents& events) override {
    return desktop_.create_tray(tray, events);
  }
  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override {
    return desktop_.notify(title, body, std::move(clicked));
  }
  Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                  std::function<void()> clicked) override {
    return desktop_.notify_with_action(title, body, action, std::move(clicked));
  }
  Result<void> open_in_browser(const std::string& url) override { return desktop_.open_in_browser(url); }
  std::unique_ptr<LoopTimer> make_timer() override { return desktop_.make_timer(); }
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;
  void request_exit(int status) override;
  void release_page() override;
  void restore_page() override;
  bool page_loaded() override { return page_wanted_; }
  void recover_page() override;
  void tell_page_sync_now() override { host_.send(BridgeEvent::SyncNow); }
  void startup_to_complete(const std::string& startup_id) override { startup_id_ = startup_id; }

  int exit_status() const { return exit_status_; }
  bool page_host_running() const override { return host_.running(); }
  std::uint64_t page_host_process_id() const { return host_.process_id(); }

  void show_window();
  void hide_window();
  // The setup step has run: the window shows from now on when the bridge wants it
  // shown, and not before. A hidden start starts no page host: the page comes when a
  // sync falls due or the window is shown (PageKeeper brings it then).
  void setup_done();

 private:
  void start_host();
  void send_show();
  void on_host_event(PageHostEvent event, const nlohmann::json& detail);
  void page_load_ended(const nlohmann::json& detail);
  void expect_load();
  void host_ended();
  void none_left();
  void report(const PageFailure& failure);

  ResidentDesktop& desktop_;
  const ShellHooks& hooks_;
  std::ostream& diagnostics_;
  PageHostProcess host_;
  ResidentWindow window_;
  // Runs from a start or a reload until the page host tells how the load ended.
  std::unique_ptr<LoopTimer> load_timer_;
  std::optional<WindowGeometry> geometry_;
  std::optional<nlohmann::json> chosen_;
  std::string startup_id_;
  bool choosing_ = false;
  // A page host is wanted, and starts once the one still ending has.
  bool start_waiting_ = false;
  // A start failed in this turn of the loop; its failure is on its way.
  bool start_failed_ = false;
  bool page_wanted_ = false;
  // The window as the bridge last asked for it: a page host started meanwhile shows it.
  bool window_shown_ = true;
  bool set_up_ = false;
  bool exiting_ = false;
  int exit_status_ = 0;
};

}  // namespace tovrin::app
