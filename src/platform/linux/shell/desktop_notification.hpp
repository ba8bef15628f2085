#pragma once

// Desktop notifications through org.freedesktop.Notifications on the session bus
// (GNOME Shell, KDE Plasma, XFCE's and most other notification daemons serve it),
// with a default action where the bridge wants to hear of a click.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include <gio/gio.h>

#include "core/result.hpp"

namespace tovrin::linux_shell {

class DesktopNotifier {
 public:
  DesktopNotifier();
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Sends it and returns without waiting for the daemon: a daemon that is slow to
  // answer must not hold up the window. A refusal that comes later goes to the
  // standard error stream as "Could not show notification: " and the daemon's text.
  // clicked (may be empty) runs on the loop's thread when the member activates the
  // notification (its default action), at most once.
  Result<void> send(std::string_view title, std::string_view body, std::function<void()> clicked);

 private:
  static void on_sent(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);
  Result<GDBusConnection*> bus();

  GDBusConnection* bus_ = nullptr;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  // Notifications still open that have a click to answer, by the daemon's id.
  std::map<std::uint32_t, std::function<void()>> clickable_;
  // Shared with the replies on their way: false once the notifier has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::linux_shell
