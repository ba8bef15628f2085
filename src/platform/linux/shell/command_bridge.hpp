#pragma once

// The page's way to the native commands: the injected script and the script message
// handler that answers it, for the bridge's own page only.

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace tovrin::linux_shell {

class CommandBridge {
 public:
  using Handler = std::function<std::string(std::string_view message)>;

  // Installs itself into the view's user content manager. The view must outlive it.
  CommandBridge(WebKitWebView* view, Handler handler);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  Handler handler_;
};

}  // namespace tovrin::linux_shell
