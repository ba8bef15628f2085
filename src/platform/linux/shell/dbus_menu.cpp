/*
 * Builds a flat menu of tray items, exports it on the session bus and turns activations back into
 * the bridge's ids. Creation makes the root first, since items are appended to it, and the server
 * last, so the menu is complete when exported. The map from item to id then serves both
 * directions: activation looks up by pointer, while a check change searches by id.
 */
#include "platform/linux/shell/dbus_menu.hpp"

#include <utility>

namespace tovrin::linux_shell {
namespace {

gint toggle_state(bool checked) {
  return checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
}

}  // namespace

DbusMenu::DbusMenu(ChoiceHandler on_choice) : on_choice_(std::move(on_choice)) {}

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(const std::vector<app::TrayMenuItem>& items,
                                                   ChoiceHandler on_choice) {
  // Held by pointer from the start, because each item's signal handler keeps this address. An
  // early error return destroys the partly built menu, whose destructor copes with a null server
  // or root.
  std::unique_ptr<DbusMenu> menu(new DbusMenu(std::move(on_choice)));
  menu->root_ = dbusmenu_menuitem_new();
  if (menu->root_ == nullptr) return Error{"Could not create the tray menu."};
  for (const auto& item : items) {
    if (auto added = menu->add_item(item); !added) return std::move(added).take_error();
  }
  menu->server_ = dbusmenu_server_new(kObjectPath);
  if (menu->server_ == nullptr) return Error{"Could not export the tray menu on the session bus."};
  dbusmenu_server_set_root(menu->server_, menu->root_);
  return menu;
}

DbusMenu::~DbusMenu() {
  // Handlers go first, while the root still keeps the items alive: the map's pointers own nothing,
  // and an item that outlived this menu would otherwise call into freed memory.
  for (const auto& [item, id] : ids_) g_signal_handlers_disconnect_by_data(item, this);
  if (server_ != nullptr) g_object_unref(server_);
  if (root_ != nullptr) g_object_unref(root_);
}

Result<void> DbusMenu::add_item(const app::TrayMenuItem& item) {
  DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
  if (entry == nullptr) return Error{"Could not create the tray menu item \"" + item.label + "\"."};
  dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
  if (item.kind == app::TrayMenuItem::Kind::Check) {
    dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(item.checked));
  }
  g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
  dbusmenu_menuitem_child_append(root_, entry);
  ids_.emplace(entry, item.id);
  g_object_unref(entry);  // the root holds it now
  return {};
}

Result<void> DbusMenu::set_checked(std::string_view item_id, bool checked) {
  // The map is keyed by item pointer, so finding an id means walking it; an unknown id ends in the
  // error below.
  for (const auto& [item, id] : ids_) {
    if (id != item_id) continue;
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(checked));
    return {};
  }
  return Error{"The tray menu has no item " + std::string(item_id) + "."};
}

void DbusMenu::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto& menu = *static_cast<DbusMenu*>(self);
  if (auto found = menu.ids_.find(item); found != menu.ids_.end()) {
    // A copy: the handler may end the loop and, later, this menu.
    const std::string id = found->second;
    menu.on_choice_(id);
  }
}

}  // namespace tovrin::linux_shell
