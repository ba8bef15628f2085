#pragma once

// What the page's permission requests get, decided here without a prompt: the page
// needs none of what a website may ask for (camera, microphone, geolocation,
// notifications, reading the clipboard, files, sensors...), so every kind this SDK
// names is denied, for every origin.
//
// What it does need is its connections to the guild's website, which may be on this
// PC (localhost) or on the local network, and which Chromium's local network access
// checks will put behind a permission. This SDK (1.0.2903.40), and the newest one
// served here (1.0.4314.35), name no kind for it: WebView2 names LocalNetwork and
// LoopbackNetwork only from SDK 1.0.4402.50 on (runtime 159). A kind this SDK does not
// name is therefore allowed for the bridge's own page, and denied for any other
// origin: the runtime's own default would be a prompt, which a sync while the window
// is hidden can never answer, and the page (the bridge's own code, under its content
// security policy) asks for nothing but its connections. Each such request is logged
// with its number, so that a real PC tells which one it was.

#include <string_view>

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

// The answer to a request of kind from origin (the requesting document's address).
COREWEBVIEW2_PERMISSION_STATE permission_state_for(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin);

// Whether this SDK names kind.
bool permission_kind_named(COREWEBVIEW2_PERMISSION_KIND kind);

// Answers view's permission requests with permission_state_for from now on.
void answer_permission_requests(ICoreWebView2* view);

}  // namespace tovrin::windows_shell
