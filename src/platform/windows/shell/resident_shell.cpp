// run_shell for Windows: the resident bridge. The tray in the notification area, its
// balloons, the schedule's timers and the commands run here, on the thread's message
// loop, without a web engine; the window and its page live in the page host, which
// ResidentShell starts and ends.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "app/page/page_commands.hpp"
#include "app/shell/shell.hpp"
#include "platform/windows/shell/com_apartment.hpp"
#include "platform/windows/shell/page_host_child.hpp"
#include "platform/windows/shell/resident_shell_handle.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace tovrin::app {

Result<ShellRun> run_shell(const WindowSettings&, const ShellHooks& hooks) {
  const windows_shell::ComApartment com;
  if (!com.single_threaded()) return Error{"cannot start COM on the bridge's thread"};
  // Without the runtime there is no page to show: said before anything appears. The
  // loader's version query reads what is installed and starts no web engine.
  auto loader = windows_shell::WebView2Loader::load();
  if (!loader) return std::move(loader).take_error();
  if (auto runtime = loader->runtime_version(); !runtime) return std::move(runtime).take_error();
  auto page_host = windows_shell::page_host_program();
  if (!page_host) return std::move(page_host).take_error();

  windows_shell::Win32EventLoop loop;
  if (!loop.ready()) return Error{"cannot create the event loop's window"};
  int exit_status = EXIT_SUCCESS;
  {
    PageCommands commands(hooks.command_handler, loop, hooks.page_commands_busy);
    windows_shell::ResidentShell shell(loop, commands, *page_host, hooks, std::cerr);
    // Before the loop runs, so no command of the page can arrive ahead of it.
    if (auto setup = hooks.setup_step(shell); !setup) return ShellRun{EXIT_FAILURE, setup.error()};
    shell.setup_done();
    exit_status = loop.run();
    shell.remove_tray();
    if (!commands.stop()) {
      // A command is still running and may never return. What it writes is replaced
      // whole or not at all, and nothing is saved on the way out, so the process ends
      // now instead of waiting; the page host ends with it (its job object).
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      std::_Exit(exit_status);
    }
  }
  return ShellRun{exit_status, std::nullopt};
}

}  // namespace tovrin::app
