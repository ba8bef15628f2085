#pragma once

// The web view that shows the bridge's page, with its scheme, its command bridge and
// its navigation guard.

#include <memory>

#include <webkit2/webkit2.h>

#include "platform/linux/shell/command_bridge.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {

class PageView {
 public:
  // The view has a web context of its own, so that its web and network processes
  // end when the view and the context go.
  explicit PageView(PageCommands& commands);
  // Destroys the view (taking it out of the window) and drops the context.
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() { return GTK_WIDGET(view_); }
  void load_page();

 private:
  glib::Object<WebKitWebContext> context_;
  WebKitWebView* view_;
  std::unique_ptr<CommandBridge> bridge_;
};

}  // namespace tovrin::linux_shell
