#pragma once

// The desktop shell as the bridge's logic sees it: what the bridge hands it before it
// runs (the hooks), what it offers back while it runs (the handle), and how a run ends.
// The resident bridge's shell (app/resident) is the one implementation; each system
// provides run_shell, which checks what it needs and runs it over the system's desktop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/desktop.hpp"
#include "app/shell/event_loop.hpp"
#include "app/shell/loop_timer.hpp"
#include "app/shell/tray_control.hpp"
#include "app/shell/tray_description.hpp"
#include "app/shell/window_control.hpp"
#include "app/shell/window_settings.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// Why the page is gone, as the bridge tells the sync log and, where the member must
// act, the member. The page runs the syncs, so a page that failed is brought back
// (PageRecovery decides when); one whose page host cannot start at all is tried again
// only when it is next needed.
enum class PageLoss {
  // Its web process ended (crashed, ran out of memory, was killed), or its page host
  // did.
  ProcessEnded,
  // A load of the page failed; the detail is the engine's status.
  NotLoaded,
  // No load result came in time after a start or a reload: the page host was ended.
  NotAnswering,
  // The page host's program could not be started; the detail says why.
  CannotStart,
};

struct PageFailure {
  PageLoss loss = PageLoss::ProcessEnded;
  std::string detail;
};

enum class WindowEvent {
  CloseRequested,
  // The window's size or state changed: minimizing arrives as this.
  Resized,
};

// Reached by the setup step and the handlers through the shell.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  // The window `main`, or null when it does not exist.
  virtual WindowControl* main_window() = 0;
  // The loop that runs the window, the tray and the handlers.
  virtual EventLoop& event_loop() = 0;
  // The desktop this shell runs on.
  virtual Desktop desktop() = 0;
  // Puts the icon in the notification area. The shell keeps it until the process ends.
  virtual Result<TrayControl*> create_tray(const TrayDescription& tray, TrayEvents& events) = 0;
  // A desktop notification with a title and a body. clicked (may be empty) runs on
  // the event-loop thread when the member clicks it; a notice that cannot be clicked
  // on this desktop simply never calls it.
  virtual Result<void> notify(std::string_view title, std::string_view body, std::function<void()> clicked) = 0;
  // The same with the label of the click's action where the desktop shows one (a
  // button "Open the release page"); notify's action shows the window.
  virtual Result<void> notify_with_action(std::string_view title, std::string_view body, std::string_view action,
                                          std::function<void()> clicked) = 0;
  // Opens url in the member's default web browser. On the event-loop thread.
  virtual Result<void> open_in_browser(const std::string& url) = 0;
  // The desktop's dialog for choosing an existing *.lua file, over the window,
  // opening at start_folder (empty: its own choice). On the event-loop thread only;
  // returns when the member has chosen (the path) or cancelled (nothing).
  virtual Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) = 0;
  // Ends the event loop; run_shell then returns this status.
  virtual void request_exit(int status) = 0;

  // The page in the window is released while nobody needs it, and loaded again when
  // it is; the window itself stays (shown or hidden as it was).
  //
  // Drops the page and whatever the web view runs for it (its page host ends).
  virtual void release_page() = 0;
  // Loads the page again as at start-up, leaving the window shown or hidden.
  virtual void restore_page() = 0;
  virtual bool page_loaded() = 0;
  // Whether a page host process runs now (a page that is wanted may still be
  // starting, or waiting for its recovery).
  virtual bool page_host_running() const = 0;
  // After ShellHooks::page_failed: brings the page back in a new web process, leaving
  // the window shown or hidden. Replies meant for the document that died are dropped,
  // never delivered to the new one.
  virtual void recover_page() = 0;
  // Tells the loaded page that a sync is due: it runs it now. The page hears it as the
  // event "sync-now" on tovrinBridge.events. A released page is loaded instead,
  // and finds the sync due as it loads.
  virtual void tell_page_sync_now() = 0;
  // The launcher's start that the window completes when it next shows (Linux's
  // DESKTOP_STARTUP_ID); nothing where the desktop has no such thing.
  virtual void startup_to_complete(const std::string& startup_id) = 0;
  // A timer on the event loop.
  virtual std::unique_ptr<LoopTimer> make_timer() = 0;
};

struct ShellHooks {
  // One page command: the message as the page sent it, the reply as it goes back.
  // Runs on the shell's command thread, one command at a time, never on the event
  // loop's; window work inside a command goes through EventLoop::run_and_wait.
  std::function<std::string(std::string_view message)> command_handler;
  // Runs once, after the window exists and before the first command is delivered.
  std::function<Result<void>(ShellHandle&)> setup_step;
  std::function<void(WindowEvent, WindowControl&)> window_event_handler;
  // On the event-loop thread: the page's commands went from none unanswered to some
  // (true), or back (false), counting each until its reply was handed to the page.
  // May be empty.
  std::function<void(bool busy)> page_commands_busy;
  // On the event-loop thread: the page is gone (failure says why) until the bridge
  // calls ShellHandle::recover_page, or, when its page host cannot start, until it is
  // next needed (restore_page). May be empty.
  std::function<void(const PageFailure& failure)> page_failed;
};

struct ShellRun {
  int exit_status = 0;
  // Set when the setup step failed: its text, and the shell never ran its loop.
  std::optional<std::string> setup_failure;
};

// Creates the window showing the page, runs the setup step and then the event loop
// until an exit is requested. An error is the shell's own failure (no display, no
// window), never the setup step's.
Result<ShellRun> run_shell(const WindowSettings& window, const ShellHooks& hooks);

}  // namespace tovrin::app
