#pragma once

// The script each shell injects into the bridge's own page before the page's script
// runs. It defines
//
//   window.tovrinBridge = { invoke(name, args), platform, events }
//
// invoke's promise resolves with the command's JSON result or rejects with its error
// text as a plain string; platform tells the page which desktop's words to use; the
// shell dispatches its news for the page on events (an EventTarget). A command message
// too large for the native side to take is refused with the native side's text before
// it is posted: posting copies it out of the page, and the native side, which would
// refuse it anyway, would hold it several times over first (a 32 MiB document of
// numbers, written out again by the page, is ~141 MiB).
//
// Only the way to the native side is the shell's own.

#include <string>
#include <string_view>

namespace tovrin::app {

// transport is script text run first inside the script's function, with `events`
// defined. It may return, leaving the document without the object; otherwise it
// defines post(message): sends the command message (text) to the native side and
// returns a promise of the reply's envelope as text ({"ok":...}), or throws or rejects
// when it cannot.
std::string bridge_script(std::string_view platform, std::string_view transport);

}  // namespace tovrin::app
