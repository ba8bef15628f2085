// run_shell for Linux: a GTK window with a WebKitGTK view of the page, the tray on
// the session bus, and GTK's event loop.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/shell.hpp"
#include "core/identity.hpp"
#include "platform/linux/shell/desktop_notification.hpp"
#include "platform/linux/shell/file_dialog.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/glib_loop_timer.hpp"
#include "platform/linux/shell/gtk_main_window.hpp"
#include "platform/linux/shell/linux_tray.hpp"
#include "platform/linux/shell/memory_release.hpp"
#include "app/page_commands.hpp"
#include "platform/linux/shell/page_view.hpp"

namespace tovrin::app {
namespace {

using linux_shell::GtkMainWindow;
using linux_shell::LinuxTray;

// Ample time for WebKit's web and network processes to end after their view and
// context are gone (they take well under a second when the machine is idle).
constexpr std::chrono::seconds kWebProcessesGone{10};

class LinuxShellHandle final : public ShellHandle {
 public:
  LinuxShellHandle(GtkMainWindow& window, EventLoop& loop, app::PageCommands& commands,
                   std::function<void(PageFailure)> page_failed)
      : window_(window), loop_(loop), commands_(commands), page_failed_(std::move(page_failed)) {}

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
    return linux_shell::choose_lua_file(window_, start_folder);
  }

  void request_exit(int status) override {
    exit_status_ = status;
    gtk_main_quit();
  }

  // Gone at once, whatever the page was doing: this shell never keeps a page it was
  // asked to let go, so it has no use for ShellHooks::page_kept.
  bool release_page() override {
    if (!page_) return true;
    page_.reset();
    // With its web processes gone, what the page cost the bridge itself is the web
    // engine's code and the heap it left behind (bench/README.md has the figures).
    // The processes end on their own shortly after the view; until then the pages
    // they share with the bridge stay in, so the bridge waits for them.
    idle_memory_.start(kWebProcessesGone, [] { linux_shell::return_idle_memory(); });
    return true;
  }

  void restore_page() override {
    if (page_) return;
    idle_memory_.cancel();
    page_ = std::make_unique<linux_shell::PageView>(commands_, [this] {
      // Out of the view's signal first: whoever hears of it may replace the view.
      loop_.post([this] { page_process_failed(); });
    });
    window_.set_content(page_->widget());
    gtk_widget_show(page_->widget());
    page_->load_page();
  }

  bool page_loaded() override { return page_ != nullptr; }

  void tell_page_sync_now() override {
    if (page_) page_->dispatch_bridge_event("sync-now");
  }

  void recover_page(PageFailure) override {
    // A page let go meanwhile stays gone: it comes back when it is next needed.
    if (!page_) return;
    page_.reset();
    restore_page();
  }

  std::unique_ptr<LoopTimer> make_timer() override { return std::make_unique<linux_shell::GlibLoopTimer>(); }

  int exit_status() const { return exit_status_; }

  void page_process_failed() {
    if (!page_) return;
    // WebKit has one kind of failure for a view: its web process ended. Without
    // anyone to decide when, the page comes back at once.
    if (page_failed_) return page_failed_(PageFailure::PageProcess);
    recover_page(PageFailure::PageProcess);
  }

  // Before the window goes, so that the icon leaves the notification area first.
  void remove_tray() { tray_.reset(); }
  void remove_page() { page_.reset(); }

 private:
  GtkMainWindow& window_;
  EventLoop& loop_;
  app::PageCommands& commands_;
  std::function<void(PageFailure)> page_failed_;
  linux_shell::DesktopNotifier notifier_;
  std::unique_ptr<linux_shell::PageView> page_;
  linux_shell::GlibLoopTimer idle_memory_;
  std::unique_ptr<LinuxTray> tray_;
  int exit_status_ = 0;
};

std::string missing_display_text() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 != nullptr && *x11 != '\0';
  const bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (!has_x11 && !has_wayland) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string text = "cannot open the display";
  if (has_wayland) text += std::string(" (WAYLAND_DISPLAY=") + wayland + ")";
  if (has_x11) text += std::string(" (DISPLAY=") + x11 + ")";
  return text;
}

}  // namespace

Result<ShellRun> run_shell(const WindowSettings& settings, const ShellHooks& hooks) {
  // The application id names the window's class, which desktops match with the
  // desktop entry com.tovrin.bridge.desktop and its icon.
  g_set_prgname(std::string(identity::kAppId).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  // X11 first: on a Wayland session that means XWayland, which GNOME, KDE Plasma and
  // the other Wayland desktops start for X11 programs. On a Wayland surface GTK 3
  // learns nothing of minimising (so a minimised window could not go to the tray) and
  // the compositor may refuse to raise the window when the tray or a later start asks
  // for it; on X11 both work. Wayland remains for a session without XWayland, and
  // GDK_BACKEND, when the member sets it, still picks between the two.
  gdk_set_allowed_backends("x11,wayland");
  if (!gtk_init_check(nullptr, nullptr)) return Error{missing_display_text()};
  // The web view's own processes start GTK too and would take Wayland, GTK's first
  // choice; they follow the window onto X11.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) g_setenv("GDK_BACKEND", "x11", FALSE);
  gtk_window_set_default_icon_name(std::string(identity::kAppId).c_str());

  linux_shell::GlibEventLoop loop;
  std::unique_ptr<GtkMainWindow> window;
  window = std::make_unique<GtkMainWindow>(settings, [&hooks, &window](WindowEvent event) {
    hooks.window_event_handler(event, *window);
  });
  {
    app::PageCommands commands(hooks.command_handler, loop, hooks.page_commands_busy);
    LinuxShellHandle shell(*window, loop, commands, hooks.page_failed);
    shell.restore_page();
    window->open();

    // Before the loop runs, so no command of the page can arrive ahead of it.
    if (auto setup = hooks.setup_step(shell); !setup) {
      return ShellRun{EXIT_FAILURE, setup.error()};
    }
    gtk_main();
    shell.remove_tray();
    if (!commands.stop()) {
      // A command is still running and may never return (a keyring waiting on its
      // password prompt, say). What it writes is replaced whole or not at all, and
      // nothing is saved on the way out, so the process ends now instead of waiting.
      std::cout.flush();
      std::cerr.flush();
      std::_Exit(shell.exit_status());
    }
    shell.remove_page();
    return ShellRun{shell.exit_status(), std::nullopt};
  }
}

}  // namespace tovrin::app
