// run_shell for Windows: a Win32 window with a WebView2 view of the page, the tray in
// the notification area, and the thread's message loop.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/shell.hpp"
#include "platform/windows/shell/com_apartment.hpp"
#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"
#include "platform/windows/shell/win32_main_window.hpp"
#include "platform/windows/shell/windows_shell_handle.hpp"

namespace tovrin::app {
namespace {

using windows_shell::Win32EventLoop;
using windows_shell::Win32MainWindow;
using windows_shell::WindowsShellHandle;

}  // namespace

Result<ShellRun> run_shell(const WindowSettings& settings, const ShellHooks& hooks) {
  const windows_shell::ComApartment com;
  if (!com.single_threaded()) return Error{"cannot start COM on the window's thread"};
  // Without the runtime there is no page to show: said before any window appears.
  auto loader = windows_shell::WebView2Loader::load();
  if (!loader) return std::move(loader).take_error();
  if (auto runtime = loader->runtime_version(); !runtime) return std::move(runtime).take_error();
  auto data_folder = windows_shell::page_data_folder();
  if (!data_folder) return std::move(data_folder).take_error();

  Win32EventLoop loop;
  if (!loop.ready()) return Error{"cannot create the event loop's window"};
  Win32MainWindow* window_for_events = nullptr;
  auto window = Win32MainWindow::create(settings, [&hooks, &window_for_events](WindowEvent event) {
    if (window_for_events != nullptr) hooks.window_event_handler(event, *window_for_events);
  });
  if (!window) return std::move(window).take_error();
  window_for_events = window->get();
  WindowsShellHandle shell(**window, loop);

  std::optional<std::string> page_failure;
  int exit_status = EXIT_SUCCESS;
  {
    windows_shell::PageViewEvents page_events;
    // Empty: the page view brings its page back at once by itself.
    page_events.page_failed = hooks.page_failed;
    page_events.cannot_start = [&page_failure, &loop](const std::string& text) {
      page_failure = text;
      loop.quit(EXIT_FAILURE);
    };
    page_events.commands_busy = hooks.page_commands_busy;
    page_events.page_kept = hooks.page_kept;
    windows_shell::PageView page((*window)->handle(), hooks.command_handler, loop, std::move(page_events),
                                 std::make_unique<windows_shell::Win32LoopTimer>());
    (*window)->set_content(&page);
    shell.set_page(&page);
    // The window and the shell forget the page before the page goes, on every way out
    // of here.
    struct ForgetPage {
      Win32MainWindow& window;
      WindowsShellHandle& shell;
      ~ForgetPage() {
        window.set_content(nullptr);
        shell.set_page(nullptr);
      }
    } forget_page{**window, shell};
    if (auto started = page.start(*loader, *data_folder); !started) return std::move(started).take_error();
    (*window)->open();

    // Before the loop runs, so no command of the page can arrive ahead of it.
    if (auto setup = hooks.setup_step(shell); !setup) {
      return ShellRun{EXIT_FAILURE, setup.error()};
    }
    exit_status = loop.run();
    shell.remove_tray();
    if (!page.stop_commands()) {
      // A command is still running and may never return. What it writes is replaced
      // whole or not at all, and nothing is saved on the way out, so the process ends
      // now instead of waiting.
      std::cout.flush();
      std::cerr.flush();
      std::fflush(nullptr);
      std::_Exit(exit_status);
    }
  }
  if (page_failure) return Error{*page_failure};
  return ShellRun{exit_status, std::nullopt};
}

}  // namespace tovrin::app
