#pragma once

// What the bridge does when WebView2 reports that one of the view's processes failed.
// Only two of them carry the page: the render process that runs its document (the
// page is loaded again) and the browser process behind the whole view (the page host
// ends with it, and the bridge starts another, with a new environment). WebView2
// brings back the GPU, utility and helper processes itself, and the page has no frames
// or plug-ins of its own.

#include <optional>

#include "app/shell/shell.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// The failure to report to the bridge, or nothing when the page is not touched.
std::optional<app::PageFailure> page_failure_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

}  // namespace tovrin::windows_shell
