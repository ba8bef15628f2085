#pragma once

// The script injected into the bridge's own page before the page's script runs
// (app/bridge_script.hpp), speaking to the shell in web messages.

#include <string>

namespace tovrin::windows_shell {

// Defines window.tovrinBridge with platform 'windows', on the bridge's own origin and
// in its top document only. Requests and replies travel as numbered web messages
// (app/page_message.hpp); a web message {"event": name} from the shell is dispatched
// on tovrinBridge.events.
std::string injected_script();

}  // namespace tovrin::windows_shell
