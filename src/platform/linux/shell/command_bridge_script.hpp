#pragma once

// The script injected into the bridge's own page before the page's script runs.

namespace tovrin::linux_shell {

// The script message handler's name, which the injected script posts to.
inline constexpr const char* kCommandChannel = "tovrinBridge";

// Defines window.tovrinBridge = { invoke(name, args), platform: 'linux' }: invoke's
// promise resolves with the command's JSON result or rejects with its error text as a
// plain string; platform tells the page which desktop's words to use.
extern const char* const kCommandBridgeScript;

}  // namespace tovrin::linux_shell
