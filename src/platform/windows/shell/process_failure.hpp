#pragma once

// What the page host does when WebView2 reports that one of the view's processes
// failed. Only two of them carry the page: the render process that runs its document
// (the bridge hears that the page's web process ended, and says when to load it again)
// and the browser process behind the whole view (the page host ends with it, and the
// bridge starts another, with a new environment). WebView2 brings back the GPU,
// utility and helper processes itself, and the page has no frames or plug-ins of its
// own.

#include <optional>

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

enum class ViewFailure {
  // The render process that ran the page ended or stopped answering.
  PageProcess,
  // The browser process behind the whole view ended.
  BrowserProcess,
};

// The failure the page host acts on, or nothing when the page is not touched.
std::optional<ViewFailure> view_failure_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

}  // namespace tovrin::windows_shell
