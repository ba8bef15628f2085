#pragma once

// GTK's native file chooser: through the desktop portal where one runs (Flatpak,
// GNOME, KDE), GTK's own dialog elsewhere.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/linux/shell/gtk_main_window.hpp"

namespace tovrin::linux_shell {

// Modal over the window; returns the chosen *.lua file, or nothing when cancelled.
Result<std::optional<std::string>> choose_lua_file(GtkMainWindow& window, const std::string& start_folder);

}  // namespace tovrin::linux_shell
