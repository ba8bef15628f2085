#pragma once

// The page's way to the native commands: the injected script and the script message
// handler that answers it, for the bridge's own page only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app/command_worker.hpp"
#include "app/event_loop.hpp"

namespace tovrin::linux_shell {

class CommandBridge {
 public:
  using Handler = std::function<std::string(std::string_view message)>;

  // Installs itself into the view's user content manager. The view must outlive it.
  // The handler runs on a command thread of its own; replies come back through loop.
  CommandBridge(WebKitWebView* view, Handler handler, app::EventLoop& loop);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands() { return worker_.stop(); }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  app::CommandWorker worker_;
};

}  // namespace tovrin::linux_shell
