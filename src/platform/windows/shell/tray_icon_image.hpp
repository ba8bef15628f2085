#pragma once

// The tray's picture as a Windows icon, at the size the notification area draws it.

#include <windows.h>

#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::windows_shell {

// An icon of size x size pixels from a straight-alpha RGBA image, scaled by taking the
// nearest pixel so that the square's edges stay sharp. The caller destroys it.
Result<HICON> make_tray_icon_image(const app::RgbaImage& image, int size);

// The notification area's icon size for this process: the small-icon size at the
// system's DPI (16 at 100 %, 20 at 125 %, 24 at 150 %, 32 at 200 %).
int tray_icon_size();

}  // namespace tovrin::windows_shell
