#pragma once

// The web view that shows the bridge's page, with its scheme, its command bridge and
// its navigation guard. WebView2 builds the view in two steps that each report back
// on the message loop (the environment, then the controller inside the window), so
// the page appears once the loop runs.

#include <functional>
#include <memory>
#include <string>

#include "app/event_loop.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/command_bridge.hpp"
#include "platform/windows/shell/webview2.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_main_window.hpp"

namespace tovrin::windows_shell {

class PageView final : public WindowContent {
 public:
  // on_failure runs on the loop when the view cannot be built after all.
  PageView(HWND window, CommandBridge::Handler command_handler, app::EventLoop& loop,
           std::function<void(const std::string&)> on_failure);
  ~PageView() override;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Starts building the view, keeping its data in user_data_folder; the page loads
  // when it is built.
  Result<void> start(const WebView2Loader& loader, const std::wstring& user_data_folder);
  void fit(const RECT& bounds) override;
  void focus() override;
  void window_moved() override;
  void shown(bool shown) override;
  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands();

 private:
  HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller);
  void fail(const std::string& what, HRESULT result);
  void apply_memory_target();

  HWND window_;
  CommandBridge::Handler command_handler_;
  app::EventLoop& loop_;
  std::function<void(const std::string&)> on_failure_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  bool window_shown_ = true;
  std::unique_ptr<CommandBridge> bridge_;
  // Cleared when the view goes, so a late report finds nobody to call.
  std::shared_ptr<PageView*> alive_;
};

// The view's data folder: %LOCALAPPDATA%\com.tovrin.bridge\WebView2.
Result<std::wstring> page_data_folder();

}  // namespace tovrin::windows_shell
