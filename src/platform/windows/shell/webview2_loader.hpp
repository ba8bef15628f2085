#pragma once

// WebView2Loader.dll, shipped beside the executable, loaded when the shell starts.
// MinGW-w64 cannot link Microsoft's import library for it, so its two functions are
// looked up by name; the loader then finds the installed WebView2 Runtime.

#include <string>

#include "core/result.hpp"
#include "platform/windows/shell/environment_factory.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// What the member reads when the runtime is missing, and where to get it.
inline constexpr const char* kMissingRuntimeText =
    "the Microsoft Edge WebView2 Runtime is not installed; get it from "
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

class WebView2Loader final : public EnvironmentFactory {
 public:
  // The loader DLL from the executable's folder, never from the search path.
  static Result<WebView2Loader> load();

  // The installed runtime's version; kMissingRuntimeText when there is none.
  Result<std::string> runtime_version() const;

  HRESULT create_environment(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const override;

 private:
  using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
  using RuntimeVersion = decltype(&GetAvailableCoreWebView2BrowserVersionString);

  CreateEnvironment create_environment_ = nullptr;
  RuntimeVersion runtime_version_ = nullptr;
};

// Whether a WebView2 failure means that no runtime is installed.
bool means_missing_runtime(HRESULT result);

}  // namespace tovrin::windows_shell
