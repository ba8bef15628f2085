#pragma once

// The web view that shows the bridge's page, with its scheme, its message handler and
// its navigation guard. WebView2 builds the view in steps that each report back on the
// message loop (the environment, the controller inside the window, the command
// script's registration), so the page appears once the loop runs.
//
// Building may fail for a while and then work (the runtime updating at sign-in): the
// view then tries again after growing pauses, the window and the tray staying as they
// are meanwhile. A missing runtime, which does not heal by itself, is final; so is a
// runtime that was uninstalled under this process, or an environment refused
// kEnvironmentFailuresBeforeEnd times in a row: this process has the runtime it
// started with loaded, and a new page host loads the one installed now.
// Once built, the page's web processes may end: the view reports it and brings the
// page back when asked (reload). Each load of the page reports how it ended.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/event_loop.hpp"
#include "app/shell/loop_timer.hpp"
#include "app/shell/shell.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/environment_factory.hpp"
#include "platform/windows/shell/page_message_handler.hpp"
#include "platform/windows/shell/process_failure.hpp"
#include "platform/windows/shell/retry_pauses.hpp"
#include "platform/windows/shell/unresponsive_page.hpp"
#include "platform/windows/shell/webview2.hpp"
#include "platform/windows/shell/win32_main_window.hpp"

namespace tovrin::windows_shell {

// Environments refused in a row before the page host gives up on this process.
inline constexpr unsigned kEnvironmentFailuresBeforeEnd = 3;

struct PageViewEvents {
  // On the loop, outside the runtime's own call: the page's web process or the whole
  // engine failed; the page stays gone until recover.
  std::function<void(ViewFailure how)> page_failed;
  // On the loop: the view cannot be built, and trying again in this process will not
  // help.
  std::function<void(const std::string& text)> cannot_start;
  // On the loop: a load of the page ended; failure is what went wrong, in one line
  // (page_load_failure), or nothing when the page loaded. May be empty.
  std::function<void(const std::optional<std::string>& failure)> page_loaded;
  // On the loop: the page's commands went from none unanswered to some, or back
  // (see PageMessageHandler). May be empty.
  std::function<void(bool busy)> commands_busy;
};

// The view's timers, each on the loop; a Win32LoopTimer for each left empty.
struct PageViewTimers {
  // Between two tries at building the view.
  std::unique_ptr<app::LoopTimer> retry;
  // UnresponsivePage's countdown and its wait for the reports to stop.
  std::unique_ptr<app::LoopTimer> unresponsive;
  std::unique_ptr<app::LoopTimer> unresponsive_quiet;
};

class PageView final : public WindowContent {
 public:
  // retry_pauses say how long the retry timer waits between tries.
  PageView(HWND window, PageMessageHandler::Handler command_handler, app::EventLoop& loop, PageViewEvents events,
           PageViewTimers timers, RetryPauses retry_pauses = page_start_pauses());
  ~PageView() override;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Starts building the view from factory (which must outlive it), keeping its data in
  // user_data_folder; the page loads when it is built. An error only when the runtime
  // is missing; any other failure is tried again.
  Result<void> start(const EnvironmentFactory& factory, std::wstring user_data_folder);
  // After the page's web process failed: the page loads again in the same view. The
  // window stays shown or hidden. (When the whole engine fails, the page host ends.)
  void reload();

  void fit(const RECT& bounds) override;
  void focus() override;
  void window_moved() override;
  void shown(bool shown) override;
  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands() { return messages_.stop_commands(); }
  // See PageMessageHandler::dispatch_event.
  void dispatch_page_event(std::string_view name) { messages_.dispatch_event(name); }

 private:
  // One try at building the view; each step below is the runtime's answer to one
  // request of this try, and is ignored once the try has been given up.
  void build();
  // Asks the factory for an environment; a failure means no answer will come.
  HRESULT request_environment();
  void environment_created(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT create_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  void controller_created(HRESULT result, ICoreWebView2Controller* controller);
  void script_registered(HRESULT result);
  void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void report_failure(ViewFailure how);
  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void listen_to_loads();
  // An environment was refused: tried again, or the page host ends (see above).
  void environment_failed(HRESULT result);
  // Gives up this try and schedules the next, or ends with cannot_start.
  void try_again(const std::string& what, HRESULT result);
  void tear_down();
  void navigate_to_page();
  // Wraps a step so that it runs only while this view and this try still exist.
  template <typename Step>
  auto for_this_try(Step step);

  HWND window_;
  app::EventLoop& loop_;
  PageViewEvents events_;
  std::unique_ptr<app::LoopTimer> retry_timer_;
  RetryPauses retry_pauses_;
  const EnvironmentFactory* factory_ = nullptr;
  std::wstring user_data_folder_;
  PageMessageHandler messages_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  UnresponsivePage unresponsive_;
  bool waiting_to_retry_ = false;
  unsigned environment_failures_ = 0;
  // The runtime's number for the load of the page under way, whose end is reported.
  std::optional<UINT64> page_navigation_;
  // Counts the tries, so that a late answer to one given up finds nothing to do.
  unsigned try_ = 0;
  // Cleared when the view goes, so a late report finds nobody to call.
  std::shared_ptr<PageView*> alive_;
};

// The view's data folder: %LOCALAPPDATA%\com.tovrin.bridge\WebView2.
Result<std::wstring> page_data_folder();

}  // namespace tovrin::windows_shell
