#pragma once

// The page's way to the native commands: the injected script and the script message
// handler that answers it, for the bridge's own page only.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "app/page/page_commands.hpp"

namespace tovrin::linux_shell {

class PageMessageHandler {
 public:
  // Installs itself into the view's user content manager. The view and commands
  // must outlive it. A reply that comes back after the bridge has gone (its page was
  // released) is dropped.
  PageMessageHandler(WebKitWebView* view, app::PageCommands& commands);
  ~PageMessageHandler();
  PageMessageHandler(const PageMessageHandler&) = delete;
  PageMessageHandler& operator=(const PageMessageHandler&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);

  WebKitWebView* view_;
  app::PageCommands& commands_;
  // What every message of the injected script starts with (see injected_script).
  std::string key_;
  // Shared with the replies on their way: false once this bridge and its view are gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::linux_shell
