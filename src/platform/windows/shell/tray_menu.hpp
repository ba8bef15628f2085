#pragma once

// The tray's popup menu: one Win32 menu built from the bridge's item list, with the
// command numbers it hands out mapped back to the items' ids.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::windows_shell {

class TrayMenu {
 public:
  static Result<std::unique_ptr<TrayMenu>> create(const std::vector<app::TrayMenuItem>& items);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  HMENU handle() const { return menu_; }
  // The id of the item behind a command number TrackPopupMenuEx returned.
  std::optional<std::string> item_for_command(UINT command) const;
  Result<void> set_checked(std::string_view item_id, bool checked);

 private:
  TrayMenu() = default;

  HMENU menu_ = nullptr;
  // Item i has command number i + 1: 0 means "nothing chosen".
  std::vector<std::string> item_ids_;
};

}  // namespace tovrin::windows_shell
