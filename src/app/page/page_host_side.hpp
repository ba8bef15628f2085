#pragma once

// The page host's side of the channel, the same on every system: its link to the
// bridge, what the bridge's events do to the window and the page, and what the window
// tells the bridge. A system's page host makes the window and the web view, hands this
// side the channel's lines, the window's events and the page's failures, and does what
// this side asks of them through PageHostWindow.
//
//   bridge's event    the window and the page          told back
//   show              shown, with the launcher's id     window-shown
//   hide              hidden (its place told first)     window-moved
//   sync-now          handed to the page
//   reload            the page loaded afresh
//   choose-lua-file   the file dialog over the window   lua-file-chosen
//   quit              the loop ends                     window-moved (its last place)
//
// Closing or minimizing the window hides it here at once and tells the bridge
// window-hidden; a move tells window-moved once it has settled.
//
// Everything runs on the loop's thread, except forward_command (the command thread).

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page/bridge_link.hpp"
#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_reader.hpp"
#include "app/page/window_geometry.hpp"
#include "app/shell/event_loop.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/window_control.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// What a system's page host does for its side of the channel.
class PageHostWindow {
 public:
  virtual ~PageHostWindow() = default;
  // Shown, out of the minimized state, focused and in front; the window completes the
  // launcher's start (startup_id) as it maps, where the desktop has such a thing.
  virtual void show(const std::optional<std::string>& startup_id) = 0;
  virtual void hide() = 0;
  virtual bool visible() = 0;
  // Where the window is and how large; nothing while the system cannot tell (a window
  // that is not mapped, or was never shown).
  virtual std::optional<WindowGeometry> geometry() = 0;
  // The desktop's dialog for an existing *.lua file, over the window, opening at
  // start_folder (empty: its own choice); the path, or nothing when cancelled.
  virtual Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) = 0;
  // Loads the page afresh, in a new web process where the last one ended.
  virtual void reload_page() = 0;
  // Dispatches the event `name` on the page's tovrinBridge.events; nothing when the
  // page has no bridge (still loading).
  virtual void dispatch_page_event(std::string_view name) = 0;
  // Ends the loop; the page host's process ends with status.
  virtual void end_loop(int status) = 0;
  // The window as the window events' policy takes it.
  virtual WindowControl& control() = 0;
};

class PageHostSide {
 public:
  // window must outlive this side.
  PageHostSide(EventLoop& loop, PageHostWindow& window, std::ostream& diagnostics);
  ~PageHostSide();
  PageHostSide(const PageHostSide&) = delete;
  PageHostSide& operator=(const PageHostSide&) = delete;

  // The channel, once it is there: send hands it a line, false when it cannot take one
  // (its peer has gone). Until then every command is refused.
  void connect(BridgeLink::Send send);
  // A line from the bridge: a reply for a waiting command, or an event.
  void on_line(const ChannelLine& line) { link_.on_line(line); }
  // The bridge has gone (it ends its page host with it): waiting commands are answered
  // now, and the page host ends.
  void bridge_gone();
  // On the loop: one of the page's commands, answered by the bridge (see BridgeLink).
  void send_command(std::string message, BridgeLink::Answer answer) {
    link_.send_command(std::move(message), std::move(answer));
  }
  // On any other thread: the same, waiting for the answer.
  std::string forward_command(std::string_view message) { return link_.forward_command(message); }

  // The window's own events: closing or minimizing hides it.
  void on_window_event(WindowEvent event);
  // The window moved or was resized, and has stayed there a moment.
  void window_settled();
  // A load of the page has ended: loaded, or not (failure: what the engine said, as
  // one line). The bridge decides when a page that did not load comes back.
  void page_load_ended(const std::optional<std::string>& failure);
  // The page's web process ended: the bridge decides when the page comes back.
  void page_process_ended();
  // Ends the page host with status; a page host that ends as asked tells the bridge
  // where its window was first.
  void quit(int status);
  bool quitting() const { return quitting_; }
  // Once the loop has ended: no command waits for a reply that cannot come any more.
  void finish() { link_.disconnect(); }

 private:
  void on_event(BridgeEvent event, const nlohmann::json& detail);
  void show(const nlohmann::json& detail);
  void hide();
  void tell_geometry();
  void choose_file(const nlohmann::json& detail);
  void send(std::string line);

  PageHostWindow& window_;
  std::ostream& diagnostics_;
  EventLoop& loop_;
  BridgeLink link_;
  BridgeLink::Send send_;
  bool quitting_ = false;
  // Cleared when this side goes, so that work it posted finds nobody.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovrin::app
