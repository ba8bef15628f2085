// run_shell for Linux: the resident bridge. The tray on the session bus, notices, the
// schedule's timers and the commands run here, on GLib's loop, without GTK or a web
// engine; the window and its page live in the page host, a process of its own that
// this one starts when the window is to be shown or the page is needed, and ends when
// the bridge lets the page go. Whatever ends the page host (a crash, a kill, the web
// engine's fatal error) ends only the page: the bridge brings it back.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <glib.h>

#include "app/page_commands.hpp"
#include "app/shell.hpp"
#include "core/identity.hpp"
#include "platform/linux/shell/desktop_notification.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/glib_loop_timer.hpp"
#include "platform/linux/shell/linux_tray.hpp"
#include "platform/linux/shell/window_geometry.hpp"
#include "platform/linux/shell/page_host_process.hpp"

namespace tovrin::app {
namespace {

using linux_shell::LinuxTray;
using linux_shell::PageHostProcess;

constexpr std::string_view kNoFileDialogText = "The file dialog could not be opened.";

class ResidentShellHandle;

// The window as the bridge's logic sees it: the page host's, shown and hidden over the
// channel. Minimising is the page host's to turn into a hide, so it is never seen here.
class PageHostWindow final : public WindowControl {
 public:
  explicit PageHostWindow(ResidentShellHandle& shell) : shell_(shell) {}
  Result<void> show() override;
  Result<void> hide() override;
  // Showing restores and raises the window as well.
  Result<void> restore() override { return {}; }
  Result<void> focus_and_raise() override { return {}; }
  Result<bool> is_minimised() override { return false; }

 private:
  ResidentShellHandle& shell_;
};

class ResidentShellHandle final : public ShellHandle {
 public:
  ResidentShellHandle(EventLoop& loop, GMainLoop* main_loop, PageCommands& commands,
                      const std::filesystem::path& page_host, const ShellHooks& hooks)
      : loop_(loop),
        main_loop_(main_loop),
        hooks_(hooks),
        host_(page_host, commands,
              {[this](PageHostEvent event, const nlohmann::json& detail) { on_host_event(event, detail); },
               [this] { host_ended(); },
               [this] {
                 if (exiting_) g_main_loop_quit(main_loop_);
               }},
              std::cerr),
        window_(*this) {}

  WindowControl* main_window() override { return &window_; }
  EventLoop& event_loop() override { return loop_; }
  Desktop desktop() override { return Desktop::Linux; }

  Result<TrayControl*> create_tray(const TrayDescription& tray, TrayEvents& events) override {
    auto created = LinuxTray::create(tray, events);
    if (!created) return std::move(created).take_error();
    tray_ = std::move(*created);
    return static_cast<TrayControl*>(tray_.get());
  }

  Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) override {
    return notifier_.send(title, body, std::move(clicked));
  }

  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override {
    if (!host_.send(BridgeEvent::ChooseLuaFile, {{"startFolder", start_folder}})) {
      return Error{std::string(kNoFileDialogText)};
    }
    // The dialog is modal over the window; the loop goes on meanwhile, as it does
    // under any modal dialog, and the answer arrives on it.
    chosen_.reset();
    choosing_ = true;
    while (!chosen_ && host_.running()) g_main_context_iteration(nullptr, TRUE);
    choosing_ = false;
    if (!chosen_) return Error{std::string(kNoFileDialogText)};
    const nlohmann::json answer = std::move(*chosen_);
    chosen_.reset();
    if (answer.contains("error") && answer["error"].is_string()) return Error{answer["error"].get<std::string>()};
    if (answer.contains("path") && answer["path"].is_string()) {
      return std::optional<std::string>(answer["path"].get<std::string>());
    }
    return std::optional<std::string>();
  }

  void request_exit(int status) override {
    exit_status_ = status;
    exiting_ = true;
    host_.end();
    if (!host_.any_left()) g_main_loop_quit(main_loop_);
  }

  bool release_page() override {
    page_wanted_ = false;
    host_.end();
    return true;
  }

  void restore_page() override {
    page_wanted_ = true;
    start_host();
  }

  bool page_loaded() override { return page_wanted_; }

  void recover_page(PageFailure) override {
    // A page let go meanwhile stays gone: it comes back when it is next needed.
    if (!page_wanted_) return;
    if (host_.running()) {
      host_.send(BridgeEvent::Reload);
    } else {
      start_host();
    }
  }

  void tell_page_sync_now() override { host_.send(BridgeEvent::SyncNow); }

  void startup_to_complete(const std::string& startup_id) override { startup_id_ = startup_id; }

  std::unique_ptr<LoopTimer> make_timer() override { return std::make_unique<linux_shell::GlibLoopTimer>(); }

  int exit_status() const { return exit_status_; }

  void show_window() {
    window_shown_ = true;
    if (!host_.running()) {
      page_wanted_ = true;
      start_host();
    }
    send_show();
  }

  void hide_window() {
    window_shown_ = false;
    host_.send(BridgeEvent::Hide);
  }

  // The setup step has run: the window shows from now on when the bridge wants it
  // shown, and not before (a hidden start never shows it).
  // A hidden start starts no page host: the page comes when a sync falls due or the
  // window is shown (PageKeeper brings it then).
  void setup_done() {
    set_up_ = true;
    if (!window_shown_) return;
    if (host_.running()) return send_show();
    restore_page();
  }

  // Before the window goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }

 private:
  void start_host() {
    if (host_.running() || exiting_) return;
    std::vector<std::string> arguments;
    if (geometry_) arguments.push_back(linux_shell::geometry_argument(*geometry_));
    if (auto started = host_.start(arguments); !started) {
      std::cerr << started.error() << std::endl;
      // As if it had ended at once: the page recovery policy tries again later.
      loop_.post([this] { host_ended(); });
      return;
    }
    if (window_shown_ && set_up_) send_show();
  }

  void send_show() {
    nlohmann::ordered_json detail = nullptr;
    if (!startup_id_.empty()) detail = {{"startupId", startup_id_}};
    if (host_.send(BridgeEvent::Show, detail)) startup_id_.clear();
  }

  void on_host_event(PageHostEvent event, const nlohmann::json& detail) {
    switch (event) {
      case PageHostEvent::WindowHidden:
        // Closed or minimised in the page host, which hid it: the bridge hears it as
        // the close it was.
        if (!window_shown_) return;
        if (hooks_.window_event_handler) hooks_.window_event_handler(WindowEvent::CloseRequested, window_);
        return;
      case PageHostEvent::WindowMoved:
        if (auto geometry = geometry_of(detail)) geometry_ = geometry;
        return;
      case PageHostEvent::WebProcessEnded:
        return page_process_failed();
      case PageHostEvent::LuaFileChosen:
        if (choosing_) chosen_ = detail.is_object() ? detail : nlohmann::json::object();
        return;
      case PageHostEvent::WindowShown:
      case PageHostEvent::PageLoaded:
      case PageHostEvent::PageActivity:
        return;
    }
  }

  static std::optional<linux_shell::WindowGeometry> geometry_of(const nlohmann::json& detail) {
    if (!detail.is_object()) return std::nullopt;
    linux_shell::WindowGeometry geometry;
    for (auto [name, field] : {std::pair{"x", &geometry.x}, std::pair{"y", &geometry.y},
                               std::pair{"width", &geometry.width}, std::pair{"height", &geometry.height}}) {
      const auto value = detail.find(name);
      if (value == detail.end() || !value->is_number_integer()) return std::nullopt;
      *field = value->get<int>();
    }
    if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
    return geometry;
  }

  void host_ended() {
    if (!page_wanted_ || exiting_) return;
    page_process_failed();
  }

  void page_process_failed() {
    // Without anyone to decide when, the page comes back at once.
    if (hooks_.page_failed) return hooks_.page_failed(PageFailure::PageProcess);
    recover_page(PageFailure::PageProcess);
  }

  EventLoop& loop_;
  GMainLoop* main_loop_;
  const ShellHooks& hooks_;
  PageHostProcess host_;
  PageHostWindow window_;
  linux_shell::DesktopNotifier notifier_;
  std::unique_ptr<LinuxTray> tray_;
  std::optional<linux_shell::WindowGeometry> geometry_;
  std::optional<nlohmann::json> chosen_;
  std::string startup_id_;
  bool choosing_ = false;
  bool page_wanted_ = false;
  // The window as the bridge last asked for it: a page host started meanwhile shows it.
  bool window_shown_ = true;
  bool set_up_ = false;
  bool exiting_ = false;
  int exit_status_ = 0;
};

Result<void> PageHostWindow::show() {
  shell_.show_window();
  return {};
}

Result<void> PageHostWindow::hide() {
  shell_.hide_window();
  return {};
}

std::optional<std::string> missing_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 != nullptr && *x11 != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (!has_x11 && !has_wayland) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return std::nullopt;
}

}  // namespace

Result<ShellRun> run_shell(const WindowSettings&, const ShellHooks& hooks) {
  g_set_prgname(std::string(identity::kAppId).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  // The window is the page host's, but a bridge that could never show it is no use.
  if (auto missing = missing_display()) return Error{*missing};
  auto page_host = linux_shell::page_host_program();
  if (!page_host) return std::move(page_host).take_error();
  // The launcher's start, which the window completes when it first shows; taken out of
  // the environment before any thread starts, so that nothing this process starts
  // inherits it.
  std::string startup_id;
  if (const char* id = g_getenv("DESKTOP_STARTUP_ID"); id != nullptr) startup_id = id;
  g_unsetenv("DESKTOP_STARTUP_ID");

  linux_shell::GlibEventLoop loop;
  GMainLoop* main_loop = g_main_loop_new(nullptr, FALSE);
  int exit_status = 0;
  {
    PageCommands commands(hooks.command_handler, loop, hooks.page_commands_busy);
    ResidentShellHandle shell(loop, main_loop, commands, *page_host, hooks);
    if (!startup_id.empty()) shell.startup_to_complete(startup_id);

    // Before the loop runs, so no command of the page can arrive ahead of it.
    if (auto setup = hooks.setup_step(shell); !setup) {
      g_main_loop_unref(main_loop);
      return ShellRun{EXIT_FAILURE, setup.error()};
    }
    shell.setup_done();
    g_main_loop_run(main_loop);
    shell.remove_tray();
    exit_status = shell.exit_status();
    if (!commands.stop()) {
      // A command is still running and may never return (a keyring waiting on its
      // password prompt, say). What it writes is replaced whole or not at all, and
      // nothing is saved on the way out, so the process ends now instead of waiting.
      std::cout.flush();
      std::cerr.flush();
      std::_Exit(exit_status);
    }
  }
  g_main_loop_unref(main_loop);
  return ShellRun{exit_status, std::nullopt};
}

}  // namespace tovrin::app
