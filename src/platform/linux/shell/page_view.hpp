#pragma once

// The web view that shows the bridge's page, with its scheme, its message handler and
// its navigation guard.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/shell/page_message_handler.hpp"

namespace tovrin::linux_shell {

struct PageViewEvents {
  // The web process that ran the page has ended (crashed, ran out of memory, was
  // killed): the view shows nothing from then on. It runs inside the view's own
  // signal, so it must not destroy the view there.
  std::function<void()> process_failed;
  // A load of the page has ended: loaded, or not (what WebKit said, as one line).
  std::function<void(const std::optional<std::string>& failure)> load_ended;
};

class PageView {
 public:
  // The view has a web context of its own, so that its web and network processes
  // end when the view and the context go.
  PageView(app::PageCommands& commands, PageViewEvents events);
  // Destroys the view (taking it out of the window) and drops the context.
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() { return GTK_WIDGET(view_); }
  void load_page();
  // Dispatches the event `name` on the page's tovrinBridge.events (the injected
  // script's); nothing when the page has no bridge (still loading, another document).
  void dispatch_page_event(const char* name);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  glib::Object<WebKitWebContext> context_;
  WebKitWebView* view_;
  app::PageCommands& commands_;
  PageViewEvents events_;
  // Why the load under way failed, until its end is told.
  std::optional<std::string> load_failure_;
  bool load_called_off_ = false;
  std::unique_ptr<PageMessageHandler> messages_;
};

}  // namespace tovrin::linux_shell
