#pragma once

// The options the WebView2 environment is created with: the bridge's own app: scheme,
// registered as secure and with an authority, so that the page's origin is
// "app://main" as on Linux. The SDK's own options class needs WRL, which MinGW-w64
// lacks; these are the few COM objects it would have made.

#include <string>
#include <vector>

#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// Options for CreateCoreWebView2EnvironmentWithOptions, with the page's scheme.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace tovrin::windows_shell
