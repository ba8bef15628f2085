#pragma once

// The page host: the bridge's window and the web view that shows its page, in a
// process of its own that the resident bridge starts and ends. It runs no command
// itself: each of the page's commands goes to the resident bridge over the channel,
// and its reply comes back the same way. The bridge's events (show, hide, sync now, …)
// arrive on the channel too, and the window's own events go back over it.
//
// Everything here runs on GTK's loop, except the page's commands, which wait for their
// replies on the command thread (app::PageCommands).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page/bridge_link.hpp"
#include "app/page/page_channel_messages.hpp"
#include "app/page/page_commands.hpp"
#include "app/page/window_geometry.hpp"
#include "platform/linux/shell/channel_end.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/gtk_main_window.hpp"
#include "platform/linux/shell/page_view.hpp"

namespace tovrin::linux_shell {

class PageHost {
 public:
  // Takes the channel's descriptor; the window is made hidden, the page loads at once.
  PageHost(int channel_fd, std::optional<app::WindowGeometry> geometry);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Runs GTK's loop until the bridge says quit or goes; the process's exit status.
  int run();

 private:
  void on_event(app::BridgeEvent event, const nlohmann::json& detail);
  void on_window_event(app::WindowEvent event);
  void show(const nlohmann::json& detail);
  void hide();
  void tell_geometry();
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_geometry_settled(gpointer self);
  void choose_file(const nlohmann::json& detail);
  void load_page();
  void send(std::string line);
  void quit(int status);

  GlibEventLoop loop_;
  app::BridgeLink bridge_;
  std::unique_ptr<ChannelEnd> channel_;
  std::unique_ptr<GtkMainWindow> window_;
  app::PageCommands commands_;
  std::unique_ptr<PageView> page_;
  // Waits for a move or a resize to settle before the bridge hears of it.
  guint geometry_timer_ = 0;
  bool quitting_ = false;
  int exit_status_ = 0;
};

}  // namespace tovrin::linux_shell
