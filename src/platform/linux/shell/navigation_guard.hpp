#pragma once

// Keeps the view on the bridge's own page: navigation to any other origin and every
// new window are refused, so no other page can come near the commands.

#include <webkit2/webkit2.h>

namespace tovrin::linux_shell {

void guard_navigation(WebKitWebView* view);

}  // namespace tovrin::linux_shell
