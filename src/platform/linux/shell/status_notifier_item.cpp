/*
 * Puts one tray icon on the session bus as a StatusNotifierItem and keeps it registered with
 * whatever watcher is running. Creation exports the object, then claims a bus name, then watches
 * for the watcher, since the watcher is given only the name and a host must find the object behind
 * it. Each time the watcher appears the item registers asynchronously, and a failed attempt is
 * repeated with growing delays while the watcher stays present. Hosts then read the look of the
 * icon through the property callback and report clicks through the method callback. These
 * callbacks receive the item's raw address, so the destructor cancels or removes them before the
 * item goes.
 */
#include "platform/linux/shell/status_notifier_item.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr guint kFirstRetryMs = 100;
constexpr guint kLongestRetryMs = 2000;

// GDBus checks incoming calls and property reads against this text before it runs the callbacks. A
// property added here also needs a branch in on_get_property that returns exactly the type
// declared here.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The registrations pass `this` as user data, so an item must keep its address; create() therefore
// hands it out on the heap.
StatusNotifierItem& self_of(gpointer self) { return *static_cast<StatusNotifierItem*>(self); }

// The protocol's pixmaps are ARGB32 in network byte order: per pixel A, R, G, B.
std::vector<std::uint8_t> argb32_network_order(const app::RgbaImage& image) {
  std::vector<std::uint8_t> argb;
  argb.reserve(image.rgba.size());
  // Testing i + 3 drops an incomplete last pixel: 10 bytes give two pixels, 8 bytes out. A pixel
  // stored as 10, 20, 30, 255 (R, G, B, A) leaves as 255, 10, 20, 30.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb.push_back(image.rgba[i + 3]);
    argb.push_back(image.rgba[i]);
    argb.push_back(image.rgba[i + 1]);
    argb.push_back(image.rgba[i + 2]);
  }
  return argb;
}

// A null image gives an empty array, which is how the unused overlay and attention pictures are
// answered; otherwise the array holds one size. The result is a floating reference that the
// receiver takes over.
GVariant* pixmaps(const app::RgbaImage* image) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (image != nullptr) {
    const auto argb = argb32_network_order(*image);
    // Copies the bytes, so argb may go out of scope while the variant lives on. The "@ay" below
    // then takes over this variant's floating reference.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(std::uint8_t));
    g_variant_builder_add(&builder, "(ii@ay)", image->width, image->height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// The text travels in the title field; icon name, pictures and body stay empty.
GVariant* tooltip(const std::string& title) {
  return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), title.c_str(), "");
}

GDBusNodeInfo* introspection() {
  // Parsed once; it is constant text and lives as long as the process.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

bool is_cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// Takes its own reference to the connection, which the destructor gives back. The bus name comes
// from the process id: process 4321 asks for org.kde.StatusNotifierItem-4321-1. The suffix and the
// object path are fixed, so a process can have one such item on the bus at a time.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, StatusNotifierAppearance appearance,
                                       std::function<void()> on_activate)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      appearance_(std::move(appearance)),
      on_activate_(std::move(on_activate)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1") {}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       StatusNotifierAppearance appearance,
                                                                       std::function<void()> on_activate) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, std::move(appearance), std::move(on_activate)));
  // An early return destroys the half-built item, and the destructor undoes just the steps that
  // succeeded: if own_name fails, the object is unregistered but no name is released.
  if (auto exported = item->export_object(); !exported) return std::move(exported).take_error();
  if (auto owned = item->own_name(); !owned) return std::move(owned).take_error();
  item->watch_for_watcher();
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (pending_ != nullptr) {
    // on_registered still runs for a cancelled call, possibly after this object is gone; the
    // cancelled error is what tells it not to touch the item.
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
  }
  if (retry_id_ != 0) g_source_remove(retry_id_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  if (name_owned_) {
    // The host drops the icon as soon as the name goes, without waiting for the exit.
    GVariant* released = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (released != nullptr) g_variant_unref(released);
  }
  // Sends out what is still queued on the connection before the reference is dropped, in case the
  // process exits right after.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

Result<void> StatusNotifierItem::export_object() {
  GDBusNodeInfo* info = introspection();
  if (info == nullptr) return Error{"Could not describe the tray icon's D-Bus interface."};
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* raw_error = nullptr;
  object_id_ = g_dbus_connection_register_object(
      bus_, kObjectPath, g_dbus_node_info_lookup_interface(info, kItemInterface), &vtable, this, nullptr, &raw_error);
  // Zero is GDBus's failure value, which is also why a zero object_id_ means "not exported" in the
  // destructor and in set_tooltip.
  if (object_id_ == 0) {
    // Takes ownership of the error, so it is freed once its message has been copied into the
    // result.
    glib::ErrorPtr error(raw_error);
    return Error{std::string("Could not create the tray icon: ") + error->message};
  }
  return {};
}

Result<void> StatusNotifierItem::own_name() {
  // Without this flag the bus would put the request in a queue behind the present owner, and the
  // name could arrive long after create() had reported failure.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GError* raw_error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
  if (reply == nullptr) {
    glib::ErrorPtr error(raw_error);
    return Error{std::string("Could not create the tray icon: ") + error->message};
  }
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome != kPrimaryOwner)
    return Error{"Could not create the tray icon: the bus name " + bus_name_ + " is taken."};
  // Set only after the bus has confirmed ownership, so that the destructor releases no name it
  // does not hold.
  name_owned_ = true;
  return {};
}

void StatusNotifierItem::watch_for_watcher() {
  // No watcher yet is no failure: the icon appears once a notification area starts,
  // and comes back when it restarts.
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                             on_watcher_vanished, this, nullptr);
}

// Starts a registration without blocking the loop; on_registered gets the answer. An earlier
// attempt is cancelled first, so its late error cannot schedule a retry beside the new one.
// pending_ is kept after a call completes, and cancelling it then has no effect.
void StatusNotifierItem::register_with_watcher() {
  if (pending_ != nullptr) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
  }
  pending_ = g_cancellable_new();
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, pending_,
                         on_registered, this);
}

void StatusNotifierItem::retry_later() {
  // One timer at a time: a second would overwrite retry_id_, and the first could no longer be
  // removed when the watcher vanishes or the item is destroyed.
  if (retry_id_ != 0) return;
  // Successive failures wait 100, 200, 400, 800, 1600 and then 2000 ms, where doubling would give
  // 3200. The delay starts over when a watcher appears.
  retry_delay_ms_ = retry_delay_ms_ == 0 ? kFirstRetryMs : std::min(retry_delay_ms_ * 2, kLongestRetryMs);
  retry_id_ = g_timeout_add(retry_delay_ms_, on_retry, this);
}

void StatusNotifierItem::set_tooltip(std::string text) {
  if (text == appearance_.tooltip) return;
  // Stored before the signal goes out, because hosts answer it by reading ToolTip, which
  // on_get_property takes from here.
  appearance_.tooltip = std::move(text);
  // Hosts read the property again on the signal; without a bus name nobody listens.
  if (object_id_ != 0) {
    g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, kItemInterface, "NewToolTip", nullptr, nullptr);
  }
}

// Blocks the caller until the watcher answers or the time limit passes. A timeout, an error or a
// value of the wrong type counts as no host, and the call does not start a watcher just to ask.
bool StatusNotifierItem::has_host() {
  // Bounded: a watcher that hangs must not hold up the window for long.
  constexpr gint kTimeoutMs = 2000;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;  // no watcher, so nothing shows the icon
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The type is tested first because a variant reply may hold anything, and g_variant_get_boolean
  // accepts only a boolean.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  // Answered first: the handler may end the event loop.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A primary click shows the window; the host opens the menu on its own for a
  // secondary click, and middle clicks and scrolling mean nothing here.
  if (std::string_view(method) == "Activate") self_of(self).on_activate_();
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer self) {
  const auto& item = self_of(self);
  const std::string_view name(property);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(item.appearance_.id.c_str());
  if (name == "Title") return g_variant_new_string(item.appearance_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(&item.appearance_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(nullptr);
  // With no icon name given, the picture comes from IconPixmap alone.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") return tooltip(item.appearance_.tooltip);
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(item.appearance_.menu_path.c_str());
  // GDBus requires an error to be set whenever null is returned. Undeclared names are turned away
  // earlier, so this answers for a property declared in the XML without a branch above.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto& item = self_of(self);
  item.watcher_present_ = true;
  // A new watcher gets quick retries again, however long the wait for the previous one had grown.
  item.retry_delay_ms_ = 0;
  item.register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto& item = self_of(self);
  // A registration still in flight is left to fail by itself; on_registered then sees this flag
  // and schedules no retry. The next appearance starts afresh.
  item.watcher_present_ = false;
  if (item.retry_id_ != 0) {
    g_source_remove(item.retry_id_);
    item.retry_id_ = 0;
  }
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  glib::ErrorPtr error(raw_error);
  // Cancelled means the item is gone or a newer registration replaced this one.
  if (is_cancelled(error.get())) return;
  // A watcher that has taken its name but not yet exported its object answers with
  // an error; it is asked again until it answers or goes away.
  if (self_of(self).watcher_present_) self_of(self).retry_later();
}

gboolean StatusNotifierItem::on_retry(gpointer self) {
  auto& item = self_of(self);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is forgotten first. A leftover id would
  // make retry_later refuse a new timer and the destructor remove a source that no longer exists.
  item.retry_id_ = 0;
  if (item.watcher_present_) item.register_with_watcher();
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin::linux_shell
