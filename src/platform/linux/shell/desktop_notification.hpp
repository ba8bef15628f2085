#pragma once

// Desktop notifications through org.freedesktop.Notifications on the session bus
// (GNOME Shell, KDE Plasma, XFCE's and most other notification daemons serve it),
// with a default action where the bridge wants to hear of a click.
//
// A body is plain text (a website's words, a path). Daemons that advertise
// "body-markup" read it as markup, where "<a href>", "<b>" or an "&" in a path would
// change or blank what the member reads; so the daemon's capabilities are asked once,
// and again whenever another daemon takes the name, and for a daemon that reads
// markup "&", "<" and ">" are escaped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // notification (its default action), at most once. action_label is that action's
  // label, which daemons that draw buttons show.
  Result<void> send(std::string_view title, std::string_view body, std::function<void()> clicked,
                    std::string_view action_label = kShowAction);

  static constexpr std::string_view kShowAction = "Show Tovrin Bridge";

 private:
  struct Waiting {
    std::string title;
    std::string body;
    std::function<void()> clicked;
    std::string action_label;
  };
  // What the daemon now on the bus does with a body's markup.
  enum class Markup { Unknown, Asking, Read, Plain };

  static void on_sent(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                               gpointer self);
  Result<GDBusConnection*> bus();
  void ask_capabilities();
  void notify(Waiting waiting);

  GDBusConnection* bus_ = nullptr;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint owner_subscription_ = 0;
  Markup markup_ = Markup::Unknown;
  // Counts the daemons that have taken the name: an answer from an earlier one is
  // asked again.
  std::uint64_t daemon_generation_ = 0;
  // Notifications held while the daemon's capabilities are asked.
  std::vector<Waiting> waiting_;
  // Notifications still open that have a click to answer, by the daemon's id.
  std::map<std::uint32_t, std::function<void()>> clickable_;
  // Shared with the replies on their way: false once the notifier has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::linux_shell
