#pragma once

// The script injected into the bridge's own page before the page's script runs.

#include <string>
#include <string_view>

namespace tovrin::linux_shell {

// The script message handler's name, which the injected script posts to.
inline constexpr const char* kCommandChannel = "tovrinBridge";

// Defines window.tovrinBridge = { invoke(name, args), platform: 'linux', events }:
// invoke's promise resolves with the command's JSON result or rejects with its error
// text as a plain string; platform tells the page which desktop's words to use; the
// shell dispatches its news for the page on events (an EventTarget). A command
// message too large for the native side to take is refused with its text before it
// is posted.
//
// The message channel is visible to every frame of the view, and WebKit does not say
// which frame posted a message; the script goes only into the top frame. So every
// message it posts starts with key, which only the script knows (it is kept in the
// script's closure, never on an object): a message without it came from elsewhere.
std::string command_bridge_script(std::string_view key);

}  // namespace tovrin::linux_shell
