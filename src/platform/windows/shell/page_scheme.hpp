#pragma once

// Serves the page's files, compiled into the executable, from the app: scheme
// (app://main/index.html and its neighbours), with the page's headers.

#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// Answers the view's requests for app://main/* from now on. The scheme itself is
// registered with the environment (environment_options.hpp).
void serve_page_scheme(ICoreWebView2* view, const ComPtr<ICoreWebView2Environment>& environment);

// Answers one request of the view for an app: address: the page file with the page's
// headers, 404 for a file the page does not have, 403 for any other origin.
HRESULT answer_page_request(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace tovrin::windows_shell
