#pragma once

// The page host on Linux: the bridge's window and the web view that shows its page, in
// a process of its own that the resident bridge starts and ends. What the bridge's
// events do and what the window tells back is the page host's side of the channel
// (app::PageHostSide); here are the GTK window, the WebKitGTK view and the wait for a
// move to settle.
//
// Everything here runs on GTK's loop, except the page's commands, which wait for their
// replies on the command thread (app::PageCommands).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/page/page_commands.hpp"
#include "app/page/page_host_side.hpp"
#include "app/page/window_geometry.hpp"
#include "platform/linux/shell/channel_end.hpp"
#include "platform/linux/shell/glib_event_loop.hpp"
#include "platform/linux/shell/gtk_main_window.hpp"
#include "platform/linux/shell/page_view.hpp"

namespace tovrin::linux_shell {

class PageHost final : private app::PageHostWindow {
 public:
  // Takes the channel's descriptor; the window is made hidden, the page loads at once.
  PageHost(int channel_fd, std::optional<app::WindowGeometry> geometry);
  ~PageHost() override;
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Runs GTK's loop until the bridge says quit or goes; the process's exit status.
  int run();

 private:
  void show(const std::optional<std::string>& startup_id) override;
  void hide() override { (void)window_->hide(); }
  bool visible() override;
  std::optional<app::WindowGeometry> geometry() override;
  Result<std::optional<std::string>> choose_lua_file(const std::string& start_folder) override;
  void reload_page() override { load_page(); }
  void dispatch_page_event(std::string_view name) override;
  void end_loop(int status) override;
  app::WindowControl& control() override { return *window_; }

  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_geometry_settled(gpointer self);
  void load_page();

  GlibEventLoop loop_;
  app::PageHostSide side_;
  std::unique_ptr<ChannelEnd> channel_;
  std::unique_ptr<GtkMainWindow> window_;
  app::PageCommands commands_;
  std::unique_ptr<PageView> page_;
  // Waits for a move or a resize to settle before the bridge hears of it.
  guint geometry_timer_ = 0;
  bool loop_ended_ = false;
  int exit_status_ = 0;
};

}  // namespace tovrin::linux_shell
