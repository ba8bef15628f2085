#pragma once

// The tray's menu exported over D-Bus (com.canonical.dbusmenu) with libdbusmenu-glib,
// which is what StatusNotifierItem hosts read the menu from.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <libdbusmenu-glib/server.h>

#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::linux_shell {

class DbusMenu {
 public:
  using ChoiceHandler = std::function<void(std::string_view item_id)>;

  static inline constexpr const char* kObjectPath = "/MenuBar";

  static Result<std::unique_ptr<DbusMenu>> create(const std::vector<app::TrayMenuItem>& items, ChoiceHandler on_choice);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  Result<void> set_checked(std::string_view item_id, bool checked);

 private:
  explicit DbusMenu(ChoiceHandler on_choice);
  Result<void> add_item(const app::TrayMenuItem& item);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  ChoiceHandler on_choice_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  // dbusmenu numbers its items itself; the bridge knows them by its own ids.
  std::map<DbusmenuMenuitem*, std::string> ids_;
};

}  // namespace tovrin::linux_shell
