#pragma once

// What the bridge's logic may change on a tray icon once it exists.

#include <string_view>

#include "core/result.hpp"

namespace tovrin::app {

class TrayControl {
 public:
  virtual ~TrayControl() = default;
  // Sets the mark of the check item with this id.
  virtual Result<void> set_checked(std::string_view item_id, bool checked) = 0;
  // Whether a notification area shows the icon now. Where none runs (GNOME without
  // its tray extension) the icon exists but nobody can see or click it.
  virtual bool has_host() = 0;
  // The text shown when the pointer rests on the icon. The tray shortens a text longer
  // than its notification area shows, ending it with "…".
  virtual Result<void> set_tooltip(std::string_view text) = 0;
};

// What the tray tells the bridge's logic.
class TrayEvents {
 public:
  virtual ~TrayEvents() = default;
  // The icon itself was clicked with the primary button.
  virtual void activated() = 0;
  // A menu item was chosen; the id is the one the item was built with.
  virtual void menu_item_chosen(std::string_view item_id) = 0;
};

}  // namespace tovrin::app
