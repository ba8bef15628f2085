#pragma once

// The script injected into the bridge's own page before the page's script runs.

#include <string>

namespace tovrin::windows_shell {

// Defines window.tovrinBridge = { invoke(name, args), platform: 'windows' } on the
// bridge's own origin only: invoke's promise resolves with the command's JSON result
// or rejects with its error text as a plain string; platform tells the page which
// desktop's words to use. Requests and replies travel as numbered web messages
// (app/page_message.hpp). A command message too large for the native side to take is
// refused with its text before it is posted.
std::string command_bridge_script();

}  // namespace tovrin::windows_shell
