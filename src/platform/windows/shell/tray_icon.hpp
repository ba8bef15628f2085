#pragma once

// The bridge's tray on Windows: a notification-area icon with its popup menu.

#include <windows.h>

#include <functional>
#include <memory>
#include <string_view>

#include "app/shell/tray_control.hpp"
#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::windows_shell {

// Puts the icon in the notification area. Call it on the thread that runs the shell's
// message loop (owner's thread): the icon's messages arrive there. The icon stays
// until the returned object is destroyed; events must outlive it.
Result<std::unique_ptr<app::TrayControl>> create_tray_icon(HWND owner, const app::TrayDescription& tray,
                                                           app::TrayEvents& events);

// A balloon notification from the icon (a toast on Windows 10 and 11). tray must come
// from create_tray_icon. clicked (may be empty) runs on the loop when the member clicks
// the balloon. While no notification area shows the icon, the balloon waits for it
// and the error says so.
Result<void> show_balloon(app::TrayControl& tray, std::string_view title, std::string_view body,
                          std::function<void()> clicked = {});

}  // namespace tovrin::windows_shell
