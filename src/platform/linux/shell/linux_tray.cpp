/*
 * Puts a tray on the session bus, menu first and icon second, because the icon is given the menu's
 * object path. Menu choices and activations of the icon go straight to the caller's TrayEvents,
 * held by reference, so that object must outlive the tray. Later calls use the menu and icon
 * unchecked, which holds because create returns a tray only once both exist.
 */
#include "platform/linux/shell/linux_tray.hpp"

#include <string>

#include "core/identity.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {

Result<std::unique_ptr<LinuxTray>> LinuxTray::create(const app::TrayDescription& tray, app::TrayEvents& events) {
  GError* raw_error = nullptr;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) {
    glib::ErrorPtr error(raw_error);
    return Error{std::string("Could not create the tray icon: no session bus: ") + error->message};
  }

  // Held from here on, so that an early return below also takes down a menu already made.
  std::unique_ptr<LinuxTray> linux_tray(new LinuxTray());
  auto menu = DbusMenu::create(tray.menu, [&events](std::string_view id) { events.menu_item_chosen(id); });
  if (!menu) return std::move(menu).take_error();
  linux_tray->menu_ = std::move(*menu);

  StatusNotifierAppearance appearance{std::string(identity::kAppId), std::string(identity::kProductName), tray.tooltip,
                                      tray.icon, DbusMenu::kObjectPath};
  auto icon = StatusNotifierItem::create(bus.get(), std::move(appearance), [&events] { events.activated(); });
  if (!icon) return std::move(icon).take_error();
  linux_tray->icon_ = std::move(*icon);
  return linux_tray;
}

bool LinuxTray::has_host() { return icon_->has_host(); }

Result<void> LinuxTray::set_checked(std::string_view item_id, bool checked) {
  return menu_->set_checked(item_id, checked);
}

Result<void> LinuxTray::set_tooltip(std::string_view text) {
  // Hosts show the whole text, wrapping it as they need: nothing to shorten here.
  icon_->set_tooltip(std::string(text));
  return {};
}

}  // namespace tovrin::linux_shell
