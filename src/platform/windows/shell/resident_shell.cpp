// run_shell for Windows: the resident bridge, once it has what it needs: COM on its
// thread, the WebView2 runtime (asked of the loader, which starts no web engine), and
// the page host's program beside its own. The tray in the notification area, its
// balloons, the schedule's timers and the commands run on the thread's message loop,
// without a web engine (WindowsDesktop); the rest is the same on every system
// (run_resident).

#include <utility>

#include "app/resident/resident_run.hpp"
#include "app/shell/shell.hpp"
#include "platform/windows/shell/com_apartment.hpp"
#include "platform/windows/shell/page_host_child.hpp"
#include "platform/windows/shell/resident_desktop.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::app {

Result<ShellRun> run_shell(const WindowSettings&, const ShellHooks& hooks) {
  const windows_shell::ComApartment com;
  if (!com.single_threaded()) return Error{"cannot start COM on the bridge's thread"};
  // Without the runtime, or with one too old for the page, there is no page to show:
  // said before anything appears.
  auto loader = windows_shell::WebView2Loader::load();
  if (!loader) return std::move(loader).take_error();
  if (auto runtime = loader->usable_runtime_version(); !runtime) return std::move(runtime).take_error();
  auto page_host = windows_shell::page_host_program();
  if (!page_host) return std::move(page_host).take_error();

  windows_shell::Win32EventLoop loop;
  if (!loop.ready()) return Error{"cannot create the event loop's window"};
  windows_shell::WindowsDesktop desktop(loop, std::move(*page_host));
  return run_resident(desktop, hooks, "");
}

}  // namespace tovrin::app
