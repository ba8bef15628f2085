#pragma once

// Hidden without a notification area to show its icon (stock GNOME has none), the
// bridge would go on syncing unseen, with no way back to its window but a new start.
// The first time its window is hidden in that state, a desktop notification says so.

#include <ostream>
#include <string_view>

#include "app/shell/shell.hpp"

namespace tovrin::app {

inline constexpr std::string_view kBackgroundNoticeTitle = "Tovrin Bridge is still running";
inline constexpr std::string_view kBackgroundNoticeBody =
    "It keeps syncing in the background. To open its window again, start Tovrin Bridge from your applications menu.";

class BackgroundNotice {
 public:
  // Called after each time the window was hidden. Tells the member once per run, and
  // only while no notification area shows the tray icon (tray null: no icon at all).
  // A notice that could not be sent is sent at the next hide.
  void window_hidden(ShellHandle& shell, TrayControl* tray, std::ostream& diagnostics);

 private:
  bool told_ = false;
};

}  // namespace tovrin::app
