#pragma once

// The bridge's icon in the Windows notification area (Shell_NotifyIconW), with its
// popup menu; owner is the window the menu belongs to.

#include <memory>

#include "app/tray_control.hpp"
#include "app/tray_description.hpp"
#include "core/result.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<app::TrayControl>> create_tray_icon(HWND owner, const app::TrayDescription& tray,
                                                           app::TrayEvents& events);

}  // namespace tovrin::windows_shell
