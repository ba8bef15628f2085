#pragma once

// The tray icon as the bridge wants it: image, tooltip and menu. The shell of
// each platform turns it into its own kind of tray icon.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/desktop.hpp"

namespace tovrin::app {

namespace tray_item {
inline constexpr std::string_view kShow = "show";
inline constexpr std::string_view kAutostart = "autostart";
inline constexpr std::string_view kQuit = "quit";
}  // namespace tray_item

struct TrayMenuItem {
  enum class Kind { Plain, Check };
  std::string id;
  std::string label;
  Kind kind = Kind::Plain;
  bool checked = false;
};

// 8-bit red, green, blue and alpha per pixel, rows from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayDescription {
  std::string tooltip;
  RgbaImage icon;
  std::vector<TrayMenuItem> menu;
};

// The blue square: 16 x 16, opaque #3399FF from 3 to 12 in both directions,
// fully transparent around it. Drawn here so no image file has to ship with it.
RgbaImage draw_tray_icon();

// The label of the launch-at-login item: "Start with Windows" on Windows, "Start at
// sign-in" on Linux desktops.
std::string_view launch_at_login_label(Desktop desktop);

// The bridge's tray: its icon, "Tovrin Bridge" as the tooltip, and the three
// menu items with the launch-at-login item marked as launch at login stands now.
TrayDescription describe_tray(bool autostart_enabled, Desktop desktop);

}  // namespace tovrin::app
