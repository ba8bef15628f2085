#pragma once

// The page's way to the native commands: the injected script and the web-message
// handler that answers it, for the bridge's own page only.

#include <functional>
#include <string>
#include <string_view>

#include "app/command_worker.hpp"
#include "app/event_loop.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

class CommandBridge {
 public:
  using Handler = std::function<std::string(std::string_view message)>;

  // Installs itself into the view. The handler runs on a command thread of its own;
  // replies come back through loop.
  CommandBridge(ComPtr<ICoreWebView2> view, Handler handler, app::EventLoop& loop);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands() { return worker_.stop(); }

 private:
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  app::CommandWorker worker_;
  EventRegistrationToken message_token_{};
};

}  // namespace tovrin::windows_shell
