/*
 * Fills in the Windows side of the shared page-host shell: the base class receives a starter for
 * the page host's program, while the tray, its balloons and the timers are made here. The tray is
 * owned here and lent out as a plain pointer, so notify works only between a successful
 * create_tray and remove_tray.
 */
#include "platform/windows/shell/resident_shell_handle.hpp"

#include <utility>

#include "platform/windows/shell/page_host_child.hpp"
#include "platform/windows/shell/tray_icon.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {

ResidentShell::ResidentShell(Win32EventLoop& loop, app::PageCommands& commands, const std::filesystem::path& page_host,
                             const app::ShellHooks& hooks, std::ostream& diagnostics)
    : PageHostShell(page_host_starter(page_host, loop), commands, hooks, diagnostics), loop_(loop) {}

Result<app::TrayControl*> ResidentShell::create_tray(const app::TrayDescription& tray, app::TrayEvents& events) {
  // With a null owner create_tray_icon skips its thread check, so the caller must be on the loop's
  // thread.
  auto created = create_tray_icon(nullptr, tray, events);
  if (!created) return std::move(created).take_error();
  // A failed creation returned above, leaving any earlier tray in place.
  tray_ = std::move(*created);
  return tray_.get();
}

Result<void> ResidentShell::notify(std::string_view title, std::string_view body, std::function<void()> clicked) {
  // A balloon belongs to the tray icon; without one there is nowhere to show it.
  if (!tray_) return Error{"No notification area: the tray icon does not exist."};
  return show_balloon(*tray_, title, body, std::move(clicked));
}

std::unique_ptr<app::LoopTimer> ResidentShell::make_timer() { return std::make_unique<Win32LoopTimer>(); }

}  // namespace tovrin::windows_shell
