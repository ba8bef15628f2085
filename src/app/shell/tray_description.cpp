/*
 * Builds the tray's image, tooltip and menu as plain data. The menu ids are the tray_item
 * constants, which the menu handler compares against when an item is chosen.
 */
#include "app/shell/tray_description.hpp"

#include <cstddef>

#include "core/identity.hpp"

namespace tovrin::app {
namespace {

constexpr int kIconSize = 16;
// Both ends are inclusive: 3 to 12 is 10 pixels, leaving a margin of 3 on each side of the 16.
constexpr int kSquareFirst = 3;
constexpr int kSquareLast = 12;
constexpr std::uint8_t kBlue[4] = {0x33, 0x99, 0xFF, 0xFF};

bool inside_square(int x, int y) {
  return x >= kSquareFirst && x <= kSquareLast && y >= kSquareFirst && y <= kSquareLast;
}

}  // namespace

RgbaImage draw_tray_icon() {
  RgbaImage image;
  image.width = kIconSize;
  image.height = kIconSize;
  // 16 x 16 pixels of 4 bytes are 1024 bytes, reserved once.
  image.rgba.reserve(static_cast<std::size_t>(kIconSize * kIconSize * 4));
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      for (std::uint8_t channel : kBlue) {
        // Outside the square all four channels are 0, alpha included, which makes the pixel
        // transparent.
        image.rgba.push_back(inside_square(x, y) ? channel : std::uint8_t{0});
      }
    }
  }
  return image;
}

std::string_view launch_at_login_label(Desktop desktop) {
  switch (desktop) {
    case Desktop::Linux:
      return "Start at sign-in";
    case Desktop::Windows:
      break;
  }
  // Placed after the switch so that every path returns a label, even for a value outside the enum.
  return "Start with Windows";
}

TrayDescription describe_tray(bool autostart_enabled, Desktop desktop) {
  using Kind = TrayMenuItem::Kind;
  TrayDescription tray;
  tray.tooltip = std::string(identity::kProductName);
  tray.icon = draw_tray_icon();
  tray.menu = {
      {std::string(tray_item::kShow), "Show Tovrin Bridge", Kind::Plain, false},
      {std::string(tray_item::kAutostart), std::string(launch_at_login_label(desktop)), Kind::Check, autostart_enabled},
      {std::string(tray_item::kQuit), "Quit", Kind::Plain, false},
  };
  return tray;
}

}  // namespace tovrin::app
