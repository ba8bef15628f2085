#pragma once

// A desktop notification through org.freedesktop.Notifications on the session bus
// (GNOME Shell, KDE Plasma, XFCE's and most other notification daemons serve it).

#include <string_view>

#include "core/result.hpp"

namespace tovrin::linux_shell {

// Sends it and returns without waiting for the daemon: a daemon that is slow to answer
// must not hold up the window. A refusal that comes later goes to the standard error
// stream as "Could not show notification: " and the daemon's text.
Result<void> send_desktop_notification(std::string_view title, std::string_view body);

}  // namespace tovrin::linux_shell
