/*
 * Builds a popup menu from the item list and translates between item ids and command numbers
 * through the position in item_ids_. That order is fixed once create returns, so a number stays
 * valid for the menu's life.
 */
#include "platform/windows/shell/tray_menu.hpp"

#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<TrayMenu>> TrayMenu::create(const std::vector<app::TrayMenuItem>& items) {
  std::unique_ptr<TrayMenu> menu(new TrayMenu());
  menu->menu_ = ::CreatePopupMenu();
  if (menu->menu_ == nullptr) return Error{"Could not create the tray menu."};
  for (const auto& item : items) {
    menu->item_ids_.push_back(item.id);
    // Taken after the push, so the first item gets 1 and 0 stays free for a dismissed menu.
    const auto command = static_cast<UINT_PTR>(menu->item_ids_.size());
    UINT flags = MF_STRING | MF_ENABLED;
    if (item.kind == app::TrayMenuItem::Kind::Check && item.checked) flags |= MF_CHECKED;
    const std::wstring label = wide_text::from_utf8(item.label);
    if (!::AppendMenuW(menu->menu_, flags, command, label.c_str())) {
      // The unique_ptr destroys the half-built menu on this return.
      return Error{"Could not create the tray menu item \"" + item.label + "\"."};
    }
  }
  return menu;
}

TrayMenu::~TrayMenu() {
  if (menu_ != nullptr) ::DestroyMenu(menu_);
}

std::optional<std::string> TrayMenu::item_for_command(UINT command) const {
  // Must come before the subtraction below, which would wrap for 0.
  if (command == 0 || command > item_ids_.size()) return std::nullopt;
  return item_ids_[command - 1];
}

Result<void> TrayMenu::set_checked(std::string_view item_id, bool checked) {
  for (std::size_t i = 0; i < item_ids_.size(); ++i) {
    // If two items share an id, only the first gets the mark.
    if (item_ids_[i] != item_id) continue;
    const auto command = static_cast<UINT>(i + 1);
    // CheckMenuItem returns the previous state, so -1 alone means failure.
    if (::CheckMenuItem(menu_, command, UINT{MF_BYCOMMAND} | (checked ? UINT{MF_CHECKED} : UINT{MF_UNCHECKED})) ==
        static_cast<DWORD>(-1)) {
      return Error{"Could not set the mark of the tray menu item " + std::string(item_id) + "."};
    }
    return {};
  }
  return Error{"The tray menu has no item " + std::string(item_id) + "."};
}

}  // namespace tovrin::windows_shell
