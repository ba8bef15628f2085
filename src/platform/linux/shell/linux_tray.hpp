#pragma once

// The bridge's tray on Linux: a StatusNotifierItem with its dbusmenu menu.

#include <memory>

#include "app/shell/shell.hpp"
#include "platform/linux/shell/dbus_menu.hpp"
#include "platform/linux/shell/status_notifier_item.hpp"

namespace tovrin::linux_shell {

class LinuxTray final : public app::TrayControl {
 public:
  static Result<std::unique_ptr<LinuxTray>> create(const app::TrayDescription& tray, app::TrayEvents& events);

  Result<void> set_checked(std::string_view item_id, bool checked) override;
  bool has_host() override;
  Result<void> set_tooltip(std::string_view text) override;

 private:
  LinuxTray() = default;
  // The icon goes before the menu it points at.
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<StatusNotifierItem> icon_;
};

}  // namespace tovrin::linux_shell
