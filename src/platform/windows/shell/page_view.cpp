#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/runtime_text.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>

#include "app/page/page_origin.hpp"
#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/known_folder_app_paths.hpp"
#include "platform/windows/shell/com_handler.hpp"
#include "platform/windows/shell/context_menu.hpp"
#include "platform/windows/shell/environment_options.hpp"
#include "platform/windows/shell/navigation_guard.hpp"
#include "platform/windows/shell/page_load_result.hpp"
#include "platform/windows/shell/page_permissions.hpp"
#include "platform/windows/shell/page_scheme.hpp"
#include "platform/windows/shell/process_failure.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return file_io::os_error_text(static_cast<int>(result)) + " [" + code + "]";
}

#ifdef TOVRIN_WEBVIEW_DEVELOPER_TOOLS
constexpr BOOL kDeveloperTools = TRUE;
#else
constexpr BOOL kDeveloperTools = FALSE;
#endif

std::unique_ptr<app::LoopTimer> or_loop_timer(std::unique_ptr<app::LoopTimer> timer) {
  if (timer) return timer;
  return std::make_unique<Win32LoopTimer>();
}

void apply_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put()))) return;
  // The inspector only in a debug build. The context menu stays, for a text field's
  // paste; limit_context_menus leaves only the edit commands in it.
  settings->put_AreDevToolsEnabled(kDeveloperTools);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  // The browser's own keys (reload, print, find, the inspector) belong to a browser,
  // not to the bridge's window; a debug build keeps them.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(kDeveloperTools);
  }
}

}  // namespace

Result<std::wstring> page_data_folder() {
  auto local = KnownFolderAppPaths().state_home();
  if (!local) return std::move(local).take_error();
  return (*local / wide_text::from_utf8(identity::kAppId) / L"WebView2").native();
}

PageView::PageView(HWND window, PageMessageHandler::Handler command_handler, app::EventLoop& loop,
                   PageViewEvents events, PageViewTimers timers, RetryPauses retry_pauses)
    : window_(window),
      loop_(loop),
      events_(std::move(events)),
      retry_timer_(or_loop_timer(std::move(timers.retry))),
      retry_pauses_(std::move(retry_pauses)),
      messages_(std::move(command_handler), loop, events_.commands_busy),
      unresponsive_(or_loop_timer(std::move(timers.unresponsive)), or_loop_timer(std::move(timers.unresponsive_quiet)),
                    std::cerr, [this] { report_failure(ViewFailure::PageUnresponsive); }),
      alive_(std::make_shared<PageView*>(this)) {
  messages_.set_heard([this] { unresponsive_.answered(); });
}

PageView::~PageView() {
  *alive_ = nullptr;
  retry_timer_->cancel();
  tear_down();
}

template <typename Step>
auto PageView::for_this_try(Step step) {
  return [alive = std::weak_ptr<PageView*>(alive_), this_try = try_, step](auto... args) -> HRESULT {
    auto self = alive.lock();
    if (self && *self && (*self)->try_ == this_try) step(**self, args...);
    return S_OK;
  };
}

Result<void> PageView::start(const EnvironmentFactory& factory, std::wstring user_data_folder) {
  factory_ = &factory;
  user_data_folder_ = std::move(user_data_folder);
  const HRESULT result = request_environment();
  // Said before the loop runs, as the first thing the member sees.
  if (means_missing_runtime(result)) return Error{kMissingRuntimeText};
  if (means_runtime_changed(result)) return Error{kRuntimeChangedText};
  if (FAILED(result)) environment_failed(result);
  return {};
}

void PageView::build() {
  waiting_to_retry_ = false;
  const HRESULT result = request_environment();
  if (FAILED(result)) environment_failed(result);
}

void PageView::environment_failed(HRESULT result) {
  if (means_missing_runtime(result)) return try_again("cannot start the web view", result);
  ++environment_failures_;
  if (means_runtime_changed(result) || environment_failures_ >= kEnvironmentFailuresBeforeEnd) {
    tear_down();
    std::cerr << "cannot start the web view: " << hresult_text(result) << "; the page host ends ("
              << environment_failures_ << " refused in a row)" << std::endl;
    if (events_.cannot_start) events_.cannot_start(kRuntimeChangedText);
    return;
  }
  try_again("cannot start the web view", result);
}

HRESULT PageView::request_environment() {
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      for_this_try([](PageView& self, HRESULT result, ICoreWebView2Environment* environment) {
        self.environment_created(result, environment);
      }));
  return factory_->create_environment(user_data_folder_, make_environment_options().get(), handler.get());
}

void PageView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) return environment_failed(FAILED(result) ? result : E_POINTER);
  environment_failures_ = 0;
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      for_this_try([](PageView& self, HRESULT created, ICoreWebView2Controller* controller) {
        self.controller_created(created, controller);
      }));
  const HRESULT started = create_controller(handler.get());
  if (FAILED(started)) try_again("cannot create the web view", started);
}

HRESULT PageView::create_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // In private mode the view keeps nothing of what websites send (cache, cookies,
  // storage) on disk, as Linux's ephemeral context does; the page itself keeps
  // nothing between loads. A runtime too old for the options builds a plain view.
  if (auto with_options = environment_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(options.put())) && options &&
        SUCCEEDED(options->put_IsInPrivateModeEnabled(TRUE))) {
      return with_options->CreateCoreWebView2ControllerWithOptions(window_, options.get(), handler);
    }
  }
  return environment_->CreateCoreWebView2Controller(window_, handler);
}

void PageView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) return try_again("cannot create the web view", result);
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    return try_again("cannot reach the web view", E_FAIL);
  }
  // Files dropped on the window must not replace the page.
  if (auto droppable = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    droppable->put_AllowExternalDrop(FALSE);
  }
  apply_settings(view_.get());
  limit_context_menus(view_.get(), kDeveloperTools);
  answer_permission_requests(view_.get());
  guard_navigation(view_.get());
  listen_to_loads();
  serve_page_scheme(view_.get(), environment_);
  EventRegistrationToken token{};
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      for_this_try([](PageView& self, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        self.process_failed(args);
      }));
  view_->add_ProcessFailed(failed.get(), &token);

  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  fit(bounds);
  // The window took the focus before the view existed: the view takes it over.
  if (::GetFocus() == window_) focus();
  const HRESULT registering = messages_.attach(
      view_, for_this_try([](PageView& self, HRESULT registered) { self.script_registered(registered); }));
  if (FAILED(registering)) try_again("cannot give the page its command bridge", registering);
}

void PageView::script_registered(HRESULT result) {
  if (FAILED(result)) return try_again("cannot give the page its command bridge", result);
  retry_pauses_.reset();
  navigate_to_page();
}

void PageView::navigate_to_page() {
  const std::wstring page = wide_text::from_utf8(app::kPageUrl);
  view_->Navigate(page.c_str());
}

void PageView::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  const ProcessFailureAction action = process_failure_action(kind);
  switch (action) {
    case ProcessFailureAction::Left:
      return;
    case ProcessFailureAction::KeepAndWatch:
      // The page and the replies owed to it stay.
      return unresponsive_.reported();
    case ProcessFailureAction::ReloadPage:
    case ProcessFailureAction::EndPageHost: {
      const bool engine = action == ProcessFailureAction::EndPageHost;
      std::cerr << "the page's " << (engine ? "web engine" : "web process") << " ended (WebView2 process failure "
                << static_cast<int>(kind) << ")" << std::endl;
      return report_failure(engine ? ViewFailure::BrowserProcess : ViewFailure::PageProcess);
    }
  }
}

void PageView::report_failure(ViewFailure how) {
  unresponsive_.forget();
  page_navigation_.reset();
  // The document that asked is gone: no reply is meant for its successor.
  messages_.new_document();
  // Reported from the loop rather than inside the runtime's call, which the bridge
  // may answer by closing this very view.
  loop_.post(for_this_try([how](PageView& self) {
    if (self.events_.page_failed) self.events_.page_failed(how);
  }));
}

void PageView::listen_to_loads() {
  EventRegistrationToken token{};
  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      for_this_try([](PageView& self, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        self.navigation_starting(args);
      }));
  view_->add_NavigationStarting(starting.get(), &token);
  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      for_this_try([](PageView& self, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        self.navigation_completed(args);
      }));
  view_->add_NavigationCompleted(completed.get(), &token);
}

void PageView::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  // Only a load of the page itself has a result the bridge hears: a navigation
  // elsewhere is refused by the guard, and the page stays as it was.
  const auto text = runtime_text([args](LPWSTR* address) { return args->get_Uri(address); });
  UINT64 id = 0;
  if (!text || !app::is_own_page_address(*text) || FAILED(args->get_NavigationId(&id))) return;
  // A load that replaces one under way: only the latest one's end is told.
  page_navigation_ = id;
}

void PageView::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (!page_navigation_ || FAILED(args->get_NavigationId(&id)) || id != *page_navigation_) return;
  page_navigation_.reset();
  BOOL succeeded = FALSE;
  if (FAILED(args->get_IsSuccess(&succeeded))) succeeded = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (!succeeded) args->get_WebErrorStatus(&status);
  int http_status = 0;
  if (auto with_http =
          ComPtr<ICoreWebView2NavigationCompletedEventArgs>::share(args)
              .query<ICoreWebView2NavigationCompletedEventArgs2>(IID_ICoreWebView2NavigationCompletedEventArgs2)) {
    if (FAILED(with_http->get_HttpStatusCode(&http_status))) http_status = 0;
  }
  const std::optional<std::string> failure = page_load_failure(succeeded != FALSE, status, http_status);
  if (!failure) unresponsive_.answered();
  if (failure) std::cerr << "the page did not load: " << *failure << std::endl;
  if (events_.page_loaded) events_.page_loaded(failure);
}

void PageView::reload() {
  // Still building (or waiting to try again): the page loads when the view is built.
  if (!view_ || !controller_) return;
  // A page loaded afresh has its render process's answer to give anew.
  unresponsive_.forget();
  messages_.new_document();
  navigate_to_page();
}

void PageView::try_again(const std::string& what, HRESULT result) {
  tear_down();
  if (means_missing_runtime(result)) {
    if (events_.cannot_start) events_.cannot_start(kMissingRuntimeText);
    return;
  }
  const auto pause = retry_pauses_.next();
  std::cerr << what << ": " << hresult_text(result) << "; trying again in "
            << std::chrono::duration_cast<std::chrono::seconds>(pause).count() << " s" << std::endl;
  // The bridge hears of it as of any page that did not load, and its sync log says so.
  if (events_.page_loaded) events_.page_loaded(what + ": " + hresult_text(result));
  waiting_to_retry_ = true;
  retry_timer_->start(pause, [this] { build(); });
}

void PageView::tear_down() {
  // Whatever this try still has on its way is ignored from now on.
  ++try_;
  unresponsive_.forget();
  page_navigation_.reset();
  messages_.detach();
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

void PageView::fit(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void PageView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void PageView::shown(bool shown) {
  // The member looks for the page: no reason to wait out the pause.
  if (shown && waiting_to_retry_) {
    retry_timer_->cancel();
    build();
  }
}

void PageView::window_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}
}  // namespace tovrin::windows_shell
