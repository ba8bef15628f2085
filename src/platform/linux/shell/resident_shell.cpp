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

#include "app/page/page_commands.hpp"
#include "app/page/page_host_shell.hpp"
#include "app/shell/shell.hpp"
#include "core/identity.hpp"
#include "platform/linux/shell/desktop_notification.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/glib_loop_timer.hpp"
#include "platform/linux/shell/linux_tray.hpp"
#include "platform/linux/shell/page_host_child.hpp"

namespace tovrin::app {
namespace {

using linux_shell::LinuxTray;

// The page host's window and page (PageHostShell) on GLib's loop, with the tray and
// notifications over D-Bus.
class ResidentShellHandle final : public PageHostShell {
 public:
  ResidentShellHandle(EventLoop& loop, GMainLoop* main_loop, PageCommands& commands,
                      const std::filesystem::path& page_host, const ShellHooks& hooks)
      : PageHostShell(linux_shell::page_host_starter(page_host), commands, hooks, std::cerr),
        loop_(loop),
        main_loop_(main_loop) {}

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

  std::unique_ptr<LoopTimer> make_timer() override { return std::make_unique<linux_shell::GlibLoopTimer>(); }

  // Before the window goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }

 protected:
  void run_loop_until(const std::function<bool()>& done) override {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }
  void quit_loop(int) override { g_main_loop_quit(main_loop_); }

 private:
  EventLoop& loop_;
  GMainLoop* main_loop_;
  linux_shell::DesktopNotifier notifier_;
  std::unique_ptr<LinuxTray> tray_;
};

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
