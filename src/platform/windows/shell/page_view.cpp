#include "platform/windows/shell/page_view.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>

#include "app/window_settings.hpp"
#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/shell/com_handler.hpp"
#include "platform/windows/shell/environment_options.hpp"
#include "platform/windows/shell/navigation_guard.hpp"
#include "platform/windows/shell/page_scheme.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return file_io::os_error_text(static_cast<int>(result)) + " [" + code + "]";
}

void apply_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put()))) return;
#ifdef TOVRIN_WEBVIEW_DEVELOPER_TOOLS
  constexpr BOOL kDeveloperTools = TRUE;
#else
  constexpr BOOL kDeveloperTools = FALSE;
#endif
  // The inspector and the browser's own context menu only in a debug build.
  settings->put_AreDevToolsEnabled(kDeveloperTools);
  settings->put_AreDefaultContextMenusEnabled(kDeveloperTools);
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
  wchar_t* folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    if (folder != nullptr) ::CoTaskMemFree(folder);
    return Error{"unknown path: the LocalAppData folder cannot be found: " + hresult_text(result)};
  }
  std::wstring path = folder;
  ::CoTaskMemFree(folder);
  return path + L"\\" + wide_text::from_utf8(identity::kAppId) + L"\\WebView2";
}

PageView::PageView(HWND window, CommandBridge::Handler command_handler, app::EventLoop& loop,
                   std::function<void(const std::string&)> on_failure)
    : window_(window),
      command_handler_(std::move(command_handler)),
      loop_(loop),
      on_failure_(std::move(on_failure)),
      alive_(std::make_shared<PageView*>(this)) {}

PageView::~PageView() {
  *alive_ = nullptr;
  bridge_.reset();
  if (controller_) controller_->Close();
}

Result<void> PageView::start(const WebView2Loader& loader, const std::wstring& user_data_folder) {
  std::weak_ptr<PageView*> alive = alive_;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [alive](HRESULT result, ICoreWebView2Environment* environment) {
        auto self = alive.lock();
        return self && *self ? (*self)->environment_created(result, environment) : S_OK;
      });
  const HRESULT result = loader.create_environment(user_data_folder, make_environment_options().get(), handler.get());
  if (means_missing_runtime(result)) return Error{kMissingRuntimeText};
  if (FAILED(result)) return Error{"cannot start the web view: " + hresult_text(result)};
  return {};
}

HRESULT PageView::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    fail("cannot start the web view", result);
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  std::weak_ptr<PageView*> alive = alive_;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [alive](HRESULT created, ICoreWebView2Controller* controller) {
        auto self = alive.lock();
        return self && *self ? (*self)->controller_created(created, controller) : S_OK;
      });
  const HRESULT started = environment_->CreateCoreWebView2Controller(window_, handler.get());
  if (FAILED(started)) fail("cannot create the web view", started);
  return S_OK;
}

HRESULT PageView::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    fail("cannot create the web view", result);
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    fail("cannot reach the web view", E_FAIL);
    return S_OK;
  }
  // Files dropped on the window must not replace the page.
  if (auto droppable = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    droppable->put_AllowExternalDrop(FALSE);
  }
  apply_settings(view_.get());
  apply_memory_target();  // a start with --hidden hid the window before the view existed
  guard_navigation(view_.get());
  serve_page_scheme(view_.get(), environment_);
  bridge_ = std::make_unique<CommandBridge>(view_, command_handler_, loop_);

  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  fit(bounds);
  // The window took the focus before the view existed: the view takes it over.
  if (::GetFocus() == window_) focus();
  const std::wstring page = wide_text::from_utf8(app::kPageUrl);
  view_->Navigate(page.c_str());
  return S_OK;
}

void PageView::fail(const std::string& what, HRESULT result) {
  on_failure_(means_missing_runtime(result) ? std::string(kMissingRuntimeText) : what + ": " + hresult_text(result));
}

void PageView::fit(const RECT& bounds) {
  if (controller_) controller_->put_Bounds(bounds);
}

void PageView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void PageView::shown(bool shown) {
  window_shown_ = shown;
  apply_memory_target();
}

void PageView::apply_memory_target() {
  // Hidden in the tray the page only polls the schedule: WebView2 may then give back
  // what it can (caches, the script engine's spare heap) and take it again when the
  // window is shown. The page keeps running either way.
  if (!view_) return;
  if (auto memory = view_.query<ICoreWebView2_19>(IID_ICoreWebView2_19)) {
    memory->put_MemoryUsageTargetLevel(window_shown_ ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                     : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  }
}

void PageView::window_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

bool PageView::stop_commands() { return bridge_ ? bridge_->stop_commands() : true; }

}  // namespace tovrin::windows_shell
