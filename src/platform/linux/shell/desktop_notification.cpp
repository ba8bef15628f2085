#include "platform/linux/shell/desktop_notification.hpp"

#include <gio/gio.h>

#include <iostream>
#include <string>

#include "core/identity.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {
namespace {

void on_sent(GObject* source, GAsyncResult* result, gpointer) {
  glib::ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply == nullptr) {
    std::cerr << "Could not show notification: " << glib::message_of(error.get()) << std::endl;
    return;
  }
  g_variant_unref(reply);
}

}  // namespace

Result<void> send_desktop_notification(std::string_view title, std::string_view body) {
  glib::ErrorSlot error;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return Error{"no session bus: " + glib::message_of(error.get())};

  const std::string app_id(identity::kAppId);
  const std::string app_name(identity::kProductName);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Lets the desktop group it under the bridge's own entry and icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
  const std::string title_text(title);
  const std::string body_text(body);
  constexpr guint32 kNewNotification = 0;
  constexpr gint32 kDaemonsDefaultTimeout = -1;
  // (app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* parameters = g_variant_new("(susss@asa{sv}i)", app_name.c_str(), kNewNotification, app_id.c_str(),
                                       title_text.c_str(), body_text.c_str(), g_variant_new_strv(nullptr, 0), &hints,
                                       kDaemonsDefaultTimeout);
  // Auto-start allowed: a bare window manager's daemon (dunst, say) is often started
  // by the bus on first use.
  g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, nullptr);
  return {};
}

}  // namespace tovrin::linux_shell
