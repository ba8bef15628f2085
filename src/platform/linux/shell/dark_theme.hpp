#pragma once

// The window's frame in the desktop theme's dark variant, like the page it holds
// (where the theme has one; otherwise nothing changes).

namespace tovrin::linux_shell {

// After gtk_init, before the window is made.
void prefer_dark_theme();

}  // namespace tovrin::linux_shell
