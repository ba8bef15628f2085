#pragma once

// What the page host does when WebView2 reports that one of the view's processes
// failed. Only two processes carry the page: the render process that runs its document
// and the browser process behind the whole view. WebView2 brings back the GPU, utility
// and helper processes itself, and the page has no frames or plug-ins of its own.
//
// A render process that stops answering is not one that ended: a busy PC (the game
// loading) or a paused script makes it late, and it usually answers again. Its page
// and the replies owed to it are kept; only a page that stays silent for a while
// ends the page host (UnresponsivePage).

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

enum class ProcessFailureAction {
  // WebView2 recovers it by itself; the page is not touched.
  Left,
  // The page stopped answering: kept, and watched (UnresponsivePage).
  KeepAndWatch,
  // The render process that ran the page ended: the bridge hears it, and says when to
  // load the page again.
  ReloadPage,
  // The browser process behind the whole view ended: the page host ends with it, and
  // the bridge starts another, with a new environment.
  EndPageHost,
};

ProcessFailureAction process_failure_action(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

// What the page view reports to the page host once it has given the page up.
enum class ViewFailure {
  // The render process that ran the page ended.
  PageProcess,
  // The browser process behind the whole view ended.
  BrowserProcess,
  // The page has not answered for UnresponsivePage's limit.
  PageUnresponsive,
};

}  // namespace tovrin::windows_shell
