#pragma once

// The page's way to the native commands: the injected script and the web-message
// handler that answers it, for the bridge's own page only. One command thread serves
// the whole run, whichever view shows the page at the moment (a view built again after
// its engine ended uses the same).
//
// Each document the view shows has a number of its own: a reply goes back only while
// the document that asked is still the one shown, never to a successor (the page
// loaded again after its web process died, or a new view), which would take it for
// the answer to a request of its own.
//
// It counts the commands whose reply has not yet been handed to the page (or dropped),
// so that the page is never released while one is on its way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/page/page_commands.hpp"
#include "app/shell/event_loop.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

class PageMessageHandler {
 public:
  // Where the page's commands go (app::PageCommands): run here, or handed on.
  using Handler = app::PageCommands::Way;
  // The runtime's answer to the script's registration, on the loop.
  using ScriptRegistered = std::function<void(HRESULT result)>;

  // On the loop, when the count of unanswered commands leaves or reaches zero.
  using BusyChanged = app::PageCommands::BusyChanged;

  // The handler runs on a command thread of its own; replies come back through loop.
  // busy_changed may be empty.
  PageMessageHandler(Handler handler, app::EventLoop& loop, BusyChanged busy_changed = {});
  ~PageMessageHandler();
  PageMessageHandler(const PageMessageHandler&) = delete;
  PageMessageHandler& operator=(const PageMessageHandler&) = delete;

  // Serves view's page from now on, starting with a new document: hears its messages
  // and its commits, and registers the script that gives each document
  // tovrinBridge.invoke. The registration is asynchronous: a document created before
  // registered runs would lack the script, so navigate only from there. A failure
  // returned here means registered never runs.
  HRESULT attach(ComPtr<ICoreWebView2> view, ScriptRegistered registered);
  // Lets the view go; replies still on their way are dropped.
  void detach();
  // A new document replaces the one shown: replies still on their way are dropped.
  void new_document() { commands_.new_document(); }
  // Dispatches the event `name` on the shown document's tovrinBridge.events, as a
  // web message the injected script tells from replies. Nothing without a view.
  void dispatch_event(std::string_view name);
  std::uint64_t document() const { return commands_.document(); }
  std::size_t unanswered() const { return commands_.unanswered(); }

  // See CommandWorker::stop: false when a command is still running.
  bool stop_commands() { return commands_.stop(); }
  // Runs on the loop for each message the view delivers, whoever sent it: its render
  // process is answering. May be empty.
  void set_heard(std::function<void()> heard) { heard_ = std::move(heard); }

 private:
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  app::PageCommands commands_;
  EventRegistrationToken message_token_{};
  EventRegistrationToken commit_token_{};
  std::function<void()> heard_;
};

}  // namespace tovrin::windows_shell
