#include "platform/linux/shell/session_bus_single_start.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// The part of org.freedesktop.Application a later start uses. Open and
// ActivateAction are left out: the bridge takes no files and has no actions.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg name="platform_data" type="a{sv}" direction="in"/></method>
  </interface>
</node>)xml";

GDBusNodeInfo* introspection() {
  // Parsed once; constant text that lives as long as the process.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

std::string message_of(glib::ErrorSlot& error) { return glib::message_of(error.get()); }

}  // namespace

SessionBusSingleStart::~SessionBusSingleStart() {
  unexport();
  if (bus_ != nullptr) g_object_unref(bus_);
}

Result<GDBusConnection*> SessionBusSingleStart::bus() {
  if (bus_ != nullptr) return bus_;
  glib::ErrorSlot error;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (bus_ == nullptr) return Error{"no session bus: " + message_of(error)};
  return bus_;
}

void SessionBusSingleStart::unexport() {
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  object_id_ = 0;
}

Result<bool> SessionBusSingleStart::claim(app::ShowRequested on_show_requested) {
  auto connection = bus();
  if (!connection) return std::move(connection).take_error();
  on_show_requested_ = std::move(on_show_requested);

  // The object is there before the name: whoever sees the name can call it at once.
  // Calls wait in the bus connection until the event loop runs.
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  glib::ErrorSlot error;
  object_id_ = g_dbus_connection_register_object(
      *connection, kObjectPath, g_dbus_node_info_lookup_interface(introspection(), kApplicationInterface), &vtable,
      this, nullptr, error.out());
  if (object_id_ == 0) return Error{"could not export " + std::string(kObjectPath) + ": " + message_of(error)};

  // Not queued: a start that does not get the name at once is a later start.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  constexpr guint32 kAlreadyOwner = 4;
  glib::ErrorSlot request_error;
  GVariant* reply =
      g_dbus_connection_call_sync(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", kBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, request_error.out());
  if (reply == nullptr) {
    unexport();
    return Error{"could not ask for the bus name " + std::string(kBusName) + ": " + message_of(request_error)};
  }
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome == kPrimaryOwner || outcome == kAlreadyOwner) return true;
  unexport();
  return false;
}

Result<void> SessionBusSingleStart::ask_running_bridge_to_show() {
  auto connection = bus();
  if (!connection) return std::move(connection).take_error();
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  // Passed on as GApplication does, so that a desktop's focus rules can see that the
  // member asked for the window.
  if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"); startup_id != nullptr) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  }
  if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN"); token != nullptr) {
    g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(token));
  }
  glib::ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_sync(*connection, kBusName, kObjectPath, kApplicationInterface, "Activate",
                                                g_variant_new("(a{sv})", &platform_data), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, error.out());
  if (reply == nullptr) return Error{message_of(error)};
  g_variant_unref(reply);
  return {};
}

void SessionBusSingleStart::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                           gpointer self) {
  auto& single_start = *static_cast<SessionBusSingleStart*>(self);
  const gchar* startup_id = nullptr;
  if (std::string_view(method) == "Activate") {
    GVariant* data = nullptr;
    g_variant_get(parameters, "(@a{sv})", &data);
    g_variant_lookup(data, "desktop-startup-id", "&s", &startup_id);
    // The launcher that started the later copy shows a busy cursor until the start
    // it announced completes; that start was handed over to this process, whose
    // window completes it.
    if (single_start.on_show_requested_) single_start.on_show_requested_(startup_id != nullptr ? startup_id : "");
    g_variant_unref(data);
  }
  // Answered last: the later start ends once the window has been asked to show.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace tovrin::linux_shell

namespace tovrin::app {

std::unique_ptr<SingleStart> make_single_start() { return std::make_unique<linux_shell::SessionBusSingleStart>(); }

}  // namespace tovrin::app
