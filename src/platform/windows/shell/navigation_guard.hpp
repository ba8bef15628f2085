#pragma once

// Keeps the view on the bridge's own page: navigation to any other origin, in the
// page or in a frame, every new window and every download are refused, so no other
// page can come near the commands.

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

void guard_navigation(ICoreWebView2* view);

}  // namespace tovrin::windows_shell
