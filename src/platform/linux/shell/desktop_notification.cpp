#include "platform/linux/shell/desktop_notification.hpp"

#include <iostream>
#include <string>
#include <utility>

#include "core/identity.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a daemon invokes when the notification itself is clicked.
constexpr const char* kDefaultAction = "default";

// What travels with a Notify call until its id comes back.
struct PendingNotification {
  std::weak_ptr<bool> notifier_alive;
  DesktopNotifier* notifier;
  std::function<void()> clicked;
};

// What travels with a GetCapabilities call.
struct PendingCapabilities {
  std::weak_ptr<bool> notifier_alive;
  DesktopNotifier* notifier;
  std::uint64_t daemon_generation;
};

// The body as markup that reads as the text itself.
std::string escaped_for_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

DesktopNotifier::DesktopNotifier() = default;

DesktopNotifier::~DesktopNotifier() {
  *alive_ = false;
  if (bus_ != nullptr) {
    if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
    if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
    if (owner_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, owner_subscription_);
    g_object_unref(bus_);
  }
}

Result<GDBusConnection*> DesktopNotifier::bus() {
  if (bus_ != nullptr) return bus_;
  glib::ErrorSlot error;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (bus_ == nullptr) return Error{"no session bus: " + glib::message_of(error.get())};
  // Both signals are broadcast to every client of the daemon; each carries the id
  // the daemon gave, which is how the bridge knows its own.
  action_subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kInterface, "ActionInvoked", kPath, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  closed_subscription_ =
      g_dbus_connection_signal_subscribe(bus_, kService, kInterface, "NotificationClosed", kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  // Another daemon may take the name (a desktop restarted, dunst replaced by another):
  // its capabilities are asked afresh.
  owner_subscription_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                           "NameOwnerChanged", "/org/freedesktop/DBus", kService,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
  return bus_;
}

Result<void> DesktopNotifier::send(std::string_view title, std::string_view body, std::function<void()> clicked,
                                   std::string_view action_label) {
  auto connection = bus();
  if (!connection) return std::move(connection).take_error();
  Waiting waiting{std::string(title), std::string(body), std::move(clicked), std::string(action_label)};
  if (markup_ == Markup::Read || markup_ == Markup::Plain) {
    notify(std::move(waiting));
    return {};
  }
  waiting_.push_back(std::move(waiting));
  if (markup_ == Markup::Unknown) ask_capabilities();
  return {};
}

void DesktopNotifier::ask_capabilities() {
  markup_ = Markup::Asking;
  auto* pending = new PendingCapabilities{alive_, this, daemon_generation_};
  // Auto-start allowed, as for Notify.
  g_dbus_connection_call(bus_, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities, pending);
}

void DesktopNotifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCapabilities> pending(static_cast<PendingCapabilities*>(data));
  glib::ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  bool reads_markup = false;
  if (reply != nullptr) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (std::string_view(capability) == "body-markup") reads_markup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  }
  auto alive = pending->notifier_alive.lock();
  if (!alive || !*alive) return;
  auto& notifier = *pending->notifier;
  if (pending->daemon_generation != notifier.daemon_generation_) {
    notifier.ask_capabilities();  // another daemon took the name meanwhile
    return;
  }
  // A daemon that did not answer is asked again next time.
  notifier.markup_ = reply == nullptr ? Markup::Unknown : reads_markup ? Markup::Read : Markup::Plain;
  auto waiting = std::move(notifier.waiting_);
  notifier.waiting_.clear();
  for (auto& each : waiting) notifier.notify(std::move(each));
}

void DesktopNotifier::on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GVariant*, gpointer self) {
  auto& notifier = *static_cast<DesktopNotifier*>(self);
  ++notifier.daemon_generation_;
  if (notifier.markup_ != Markup::Asking) notifier.markup_ = Markup::Unknown;
}

void DesktopNotifier::notify(Waiting waiting) {
  // Escaped unless the daemon said it reads none: for one that did not answer, at
  // worst an "&amp;" shows, but a text never reads as markup.
  if (markup_ != Markup::Plain) waiting.body = escaped_for_markup(waiting.body);
  const std::string app_id(identity::kAppId);
  const std::string app_name(identity::kProductName);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // Lets the desktop group it under the bridge's own entry and icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  if (waiting.clicked) {
    // Pairs of key and label; the default action's label shows where a daemon draws
    // buttons, and clicking the notification itself invokes it.
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", waiting.action_label.c_str());
  }
  constexpr guint32 kNewNotification = 0;
  constexpr gint32 kDaemonsDefaultTimeout = -1;
  // (app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", app_name.c_str(), kNewNotification, app_id.c_str(), waiting.title.c_str(),
                    waiting.body.c_str(), &actions, &hints, kDaemonsDefaultTimeout);
  auto* pending = new PendingNotification{alive_, this, std::move(waiting.clicked)};
  // Auto-start allowed: a bare window manager's daemon (dunst, say) is often started
  // by the bus on first use.
  g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, pending);
}

void DesktopNotifier::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  glib::ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply == nullptr) {
    std::cerr << "Could not show notification: " << glib::message_of(error.get()) << std::endl;
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  auto alive = pending->notifier_alive.lock();
  if (alive && *alive && pending->clicked) pending->notifier->clickable_[id] = std::move(pending->clicked);
}

void DesktopNotifier::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant* parameters, gpointer self) {
  auto& notifier = *static_cast<DesktopNotifier*>(self);
  const std::string name(signal);
  guint32 id = 0;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string(action) != kDefaultAction) return;
    auto found = notifier.clickable_.find(id);
    if (found == notifier.clickable_.end()) return;
    auto clicked = std::move(found->second);
    notifier.clickable_.erase(found);
    clicked();
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    notifier.clickable_.erase(id);
  }
}

}  // namespace tovrin::linux_shell
