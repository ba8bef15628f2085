#pragma once

// How a load of the page ended, as the bridge hears it (page-loaded): loaded, or the
// reason in one line: WebView2's web error status by name and number, and the HTTP
// status where the load got one ("web error status CANNOT_CONNECT (12)",
// "HTTP 404").

#include <optional>
#include <string>

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// Nothing when the page loaded. A load WebView2 calls a success that brought an HTTP
// error (the page's files answer 404 for a name they lack) did not load the page either.
std::optional<std::string> page_load_failure(bool succeeded, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);

// "CONNECTION_ABORTED", or the number of a status this SDK has no name for.
std::string web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace tovrin::windows_shell
