#pragma once

// The script injected into the bridge's own page before the page's script runs
// (app/bridge_script.hpp), posting to the view's script message handler and taking
// its reply.

#include <string>
#include <string_view>

namespace tovrin::linux_shell {

// The script message handler's name, which the injected script posts to.
inline constexpr const char* kCommandChannel = "tovrinBridge";

// Defines window.tovrinBridge with platform 'linux'.
//
// The message channel is visible to every frame of the view, and WebKit does not say
// which frame posted a message; the script goes only into the top frame. So every
// message it posts starts with key, which only the script knows (it is kept in the
// script's closure, never on an object): a message without it came from elsewhere.
std::string injected_script(std::string_view key);

}  // namespace tovrin::linux_shell
