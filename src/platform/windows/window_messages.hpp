#pragma once

// The private messages of the bridge's own windows, one number for each, so that a
// message that reaches the wrong window (a handle reused, a test posting by hand) is
// never taken for another window's.

#include <windows.h>

namespace tovrin::window_messages {

// The event loop's message-only window: work queued from another thread.
inline constexpr UINT kRunWork = WM_APP + 1;
// The tray's hidden window: what the notification area reports of the icon.
inline constexpr UINT kTrayCallback = WM_APP + 2;
// The main window, to itself: it was minimized, hide it once the system is done.
inline constexpr UINT kMinimized = WM_APP + 3;
// The file watcher's message-only window: its reading thread saw a change.
inline constexpr UINT kFileChanged = WM_APP + 4;

}  // namespace tovrin::window_messages
