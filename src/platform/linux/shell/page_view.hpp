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
  PageView(CommandBridge::Handler command_handler, app::EventLoop& loop);
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Owned by the window once added to it.
  GtkWidget* widget() { return GTK_WIDGET(view_); }
  void load_page();
  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands() { return bridge_->stop_commands(); }

 private:
  glib::Object<WebKitWebContext> context_;
  WebKitWebView* view_;
  std::unique_ptr<CommandBridge> bridge_;
};

}  // namespace tovrin::linux_shell
