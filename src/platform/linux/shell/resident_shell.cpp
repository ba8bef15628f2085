// run_shell for Linux: the resident bridge, once it has what it needs: a display for
// the page host's window, and the page host's program. The tray on the session bus,
// notices, the schedule's timers and the commands run on GLib's loop, without GTK or a
// web engine (LinuxDesktop); the rest is the same on every system (run_resident).

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <glib.h>

#include "app/resident/resident_run.hpp"
#include "app/shell/shell.hpp"
#include "core/identity.hpp"
#include "platform/linux/shell/page_host_child.hpp"
#include "platform/linux/shell/resident_desktop.hpp"

namespace tovrin::app {
namespace {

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

  linux_shell::LinuxDesktop desktop(std::move(*page_host));
  return run_resident(desktop, hooks, startup_id);
}

}  // namespace tovrin::app
