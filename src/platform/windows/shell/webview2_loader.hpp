#pragma once

// WebView2Loader.dll, shipped beside the executable, loaded when the shell starts.
// MinGW-w64 cannot link Microsoft's import library for it, so its two functions are
// looked up by name; the loader then finds the installed WebView2 Runtime.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/windows/shell/environment_factory.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// What the member reads when the runtime is missing, and where to get it.
inline constexpr const char* kMissingRuntimeText =
    "the Microsoft Edge WebView2 Runtime is not installed; get it from "
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The oldest runtime the page can run in: the page's own scheme (app://) is registered
// with ICoreWebView2CustomSchemeRegistration, which came with SDK 1.0.1587.40 and
// needs its runtime, 110.0.1587.40, or a later one.
inline constexpr std::string_view kMinimumRuntimeVersion = "110.0.1587.40";

// What the member reads when the runtime is older than that.
std::string outdated_runtime_text(std::string_view installed);

// Compares two runtime versions ("131.0.2903.40", a channel's "132.0.2957.11 beta")
// by their four numbers: below zero when a is older than b, zero when the same, above
// zero when newer; nothing when either cannot be read.
std::optional<int> compare_runtime_versions(std::string_view a, std::string_view b);

// The installed version when the page can run in it (one that cannot be read is let
// through: the environment's creation tells what is wrong); outdated_runtime_text
// otherwise.
Result<std::string> usable_runtime_version(std::string installed);

// What the page host says as it ends because the runtime it loaded has changed (an
// update or an uninstall under it), or refused an environment too often.
inline constexpr const char* kRuntimeChangedText =
    "the Microsoft Edge WebView2 Runtime cannot be used from this page host any more (it was updated, "
    "repaired or removed meanwhile); a new page host loads the one installed now";

class WebView2Loader final : public EnvironmentFactory {
 public:
  // The loader DLL from the executable's folder, never from the search path.
  static Result<WebView2Loader> load();

  // The installed runtime's version; kMissingRuntimeText when there is none.
  Result<std::string> runtime_version() const;
  // The same, and outdated_runtime_text for a runtime too old for the page.
  Result<std::string> usable_runtime_version() const;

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
// Whether a WebView2 failure means that the runtime this process loaded was
// uninstalled (an update replaces it by uninstalling the old one).
bool means_runtime_changed(HRESULT result);

}  // namespace tovrin::windows_shell
