#pragma once

// The tray icon as a StatusNotifierItem on the session bus: the object the
// notification area's host reads (icon, tooltip, menu) and calls (Activate), and its
// registration with org.kde.StatusNotifierWatcher, renewed whenever a watcher appears.

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "app/shell/tray_description.hpp"
#include "core/result.hpp"

namespace tovrin::linux_shell {

struct StatusNotifierAppearance {
  std::string id;
  std::string title;
  std::string tooltip;
  app::RgbaImage icon;
  std::string menu_path;
};

class StatusNotifierItem {
 public:
  static inline constexpr const char* kObjectPath = "/StatusNotifierItem";

  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, StatusNotifierAppearance appearance,
                                                            std::function<void()> on_activate);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Whether a notification area shows items now: a watcher runs and says a host has
  // registered with it. Asked of the watcher each time, not taken from the last event.
  bool has_host();
  // Replaces the tooltip's text and tells the host it changed.
  void set_tooltip(std::string text);

 private:
  StatusNotifierItem(GDBusConnection* bus, StatusNotifierAppearance appearance, std::function<void()> on_activate);
  Result<void> export_object();
  Result<void> own_name();
  void watch_for_watcher();
  void register_with_watcher();
  void retry_later();

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_retry(gpointer self);

  GDBusConnection* bus_;
  StatusNotifierAppearance appearance_;
  std::function<void()> on_activate_;
  std::string bus_name_;
  bool name_owned_ = false;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  guint retry_id_ = 0;
  guint retry_delay_ms_ = 0;
  bool watcher_present_ = false;
  GCancellable* pending_ = nullptr;
};

}  // namespace tovrin::linux_shell
