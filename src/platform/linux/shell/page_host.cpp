/*
 * Joins the window, the web view and the channel to the bridge around side_: channel lines, window
 * events and load results go into it, and it acts on the window and the page through the
 * PageHostWindow overrides. The page's commands take the same way out, each with a callback for
 * its answer. Construction opens the channel, then the window, then the page; run() then stays in
 * GTK's loop until end_loop(), which may also come before the loop has started.
 */
#include "platform/linux/shell/page_host.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include <gtk/gtk.h>

#include "app/shell/window_events.hpp"
#include "app/shell/window_settings.hpp"
#include "platform/linux/shell/file_dialog.hpp"

namespace tovrin::linux_shell {

PageHost::PageHost(int channel_fd, std::optional<app::WindowGeometry> geometry)
    : side_(loop_, *this, std::cerr),
      commands_(app::PageCommands::Forward([this](std::string message, std::function<void(std::string)> answer) {
                  side_.send_command(std::move(message), std::move(answer));
                }),
                loop_) {
  auto channel =
      ChannelEnd::adopt(channel_fd, app::kMaxBridgeLineBytes,
                        {[this](app::ChannelLine line) { side_.on_line(line); }, [this] { side_.bridge_gone(); }});
  // Without a channel neither window nor page is made, so window_ and page_ stay null.
  if (!channel) {
    std::cerr << "tovrin-bridge-page: " << channel.error() << std::endl;
    side_.quit(EXIT_FAILURE);
    return;
  }
  channel_ = std::move(*channel);
  side_.connect([this](std::string line) { return !channel_->peer_gone() && channel_->send(std::move(line)); });
  window_ = std::make_unique<GtkMainWindow>(app::WindowSettings{},
                                            [this](app::WindowEvent event) { side_.on_window_event(event); });
  if (geometry) {
    gtk_window_set_default_size(window_->gtk_window(), geometry->width, geometry->height);
    gtk_window_move(window_->gtk_window(), geometry->x, geometry->y);
  }
  // The bridge keeps where the window is and how large, for a page host that starts
  // after this one has gone however it went.
  g_signal_connect(window_->gtk_window(), "configure-event", G_CALLBACK(on_configure), this);
  load_page();
}

PageHost::~PageHost() {
  // The waiting timer holds a bare pointer to this host and must not fire once it is gone.
  if (geometry_timer_ != 0) g_source_remove(geometry_timer_);
  page_.reset();
  window_.reset();
}

int PageHost::run() {
  if (!loop_ended_) gtk_main();
  // No command waits for a reply that cannot come any more.
  side_.finish();
  // A command that is still running keeps its thread busy with this object's members, so the
  // process ends at once, with the same status but without running destructors.
  if (!commands_.stop()) {
    std::cerr.flush();
    std::_Exit(exit_status_);
  }
  return exit_status_;
}

void PageHost::load_page() {
  // A reload replaces the whole view, not only its document; the old one is destroyed before the
  // new one is made.
  page_.reset();
  PageViewEvents events;
  events.process_failed = [this] {
    // Out of the view's signal first; the bridge decides when the page comes back.
    loop_.post([this] { side_.page_process_ended(); });
  };
  events.load_ended = [this](const std::optional<std::string>& failure) { side_.page_load_ended(failure); };
  page_ = std::make_unique<PageView>(commands_, std::move(events));
  window_->set_content(page_->widget());
  gtk_widget_show(page_->widget());
  page_->load_page();
}

void PageHost::show(const std::optional<std::string>& startup_id) {
  // The window completes the launcher's start as it maps.
  if (startup_id) gtk_window_set_startup_id(window_->gtk_window(), startup_id->c_str());
  (void)app::show_main_window(window_.get());
}

bool PageHost::visible() { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_->gtk_window())); }

std::optional<app::WindowGeometry> PageHost::geometry() {
  // An unmapped window's place is the window manager's to choose again.
  if (!visible()) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window_->gtk_window(), &x, &y);
  gtk_window_get_size(window_->gtk_window(), &width, &height);
  return app::WindowGeometry{x, y, width, height};
}

Result<std::optional<std::string>> PageHost::choose_lua_file(const std::string& start_folder) {
  return linux_shell::choose_lua_file(*window_, start_folder);
}

void PageHost::dispatch_page_event(std::string_view name) {
  if (page_) page_->dispatch_page_event(std::string(name).c_str());
}

void PageHost::end_loop(int status) {
  // The latest status wins, though the loop is quit only once. Before gtk_main() the level is 0,
  // so nothing is quit and loop_ended_ makes run() skip the loop.
  exit_status_ = status;
  if (loop_ended_) return;
  loop_ended_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean PageHost::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  constexpr guint kSettleMs = 250;
  auto& host = *static_cast<PageHost*>(self);
  // Each event restarts the wait: events at 0, 100 and 200 ms give one report, at about 450 ms.
  if (host.geometry_timer_ != 0) g_source_remove(host.geometry_timer_);
  host.geometry_timer_ = g_timeout_add(kSettleMs, on_geometry_settled, self);
  return FALSE;
}

gboolean PageHost::on_geometry_settled(gpointer self) {
  auto& host = *static_cast<PageHost*>(self);
  // The source ends with this call, so its id is cleared; otherwise the next configure event or
  // the destructor would remove a source that no longer exists.
  host.geometry_timer_ = 0;
  host.side_.window_settled();
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin::linux_shell
