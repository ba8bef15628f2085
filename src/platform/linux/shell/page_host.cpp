#include "platform/linux/shell/page_host.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include <gtk/gtk.h>

#include "app/shell/window_settings.hpp"
#include "app/wiring/window_events.hpp"
#include "platform/linux/shell/file_dialog.hpp"

namespace tovrin::linux_shell {

PageHost::PageHost(int channel_fd, std::optional<app::WindowGeometry> geometry)
    : bridge_(
          loop_, [this](app::BridgeEvent event, const nlohmann::json& detail) { on_event(event, detail); }, std::cerr),
      commands_([this](std::string_view message) { return bridge_.forward_command(message); }, loop_) {
  auto channel = ChannelEnd::adopt(channel_fd, app::kMaxBridgeLineBytes,
                                   {[this](app::ChannelLine line) { bridge_.on_line(line); },
                                    [this] {
                                      // The resident bridge has gone (it ends its page host
                                      // with it): nothing here is of use any more.
                                      quit(EXIT_FAILURE);
                                    }});
  if (!channel) {
    std::cerr << "tovrin-bridge-page: " << channel.error() << std::endl;
    exit_status_ = EXIT_FAILURE;
    quitting_ = true;
    return;
  }
  channel_ = std::move(*channel);
  bridge_.connect(
      [this](std::string line) { return !quitting_ && !channel_->peer_gone() && channel_->send(std::move(line)); });
  window_ = std::make_unique<GtkMainWindow>(app::WindowSettings{},
                                            [this](app::WindowEvent event) { on_window_event(event); });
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
  if (geometry_timer_ != 0) g_source_remove(geometry_timer_);
  page_.reset();
  window_.reset();
}

int PageHost::run() {
  if (!quitting_) gtk_main();
  // No command waits for a reply that cannot come any more.
  bridge_.disconnect();
  if (!commands_.stop()) {
    std::cerr.flush();
    std::_Exit(exit_status_);
  }
  return exit_status_;
}

void PageHost::load_page() {
  page_.reset();
  page_ = std::make_unique<PageView>(commands_, [this] {
    // Out of the view's signal first; the bridge decides when the page comes back.
    loop_.post([this] { send(app::event_line(app::PageHostEvent::WebProcessEnded)); });
  });
  window_->set_content(page_->widget());
  gtk_widget_show(page_->widget());
  page_->load_page();
}

void PageHost::on_event(app::BridgeEvent event, const nlohmann::json& detail) {
  switch (event) {
    case app::BridgeEvent::Show:
      return show(detail);
    case app::BridgeEvent::Hide:
      return hide();
    case app::BridgeEvent::SyncNow:
    case app::BridgeEvent::ScheduleMoved:
      if (page_) page_->dispatch_bridge_event(std::string(app::event_name(event)).c_str());
      return;
    case app::BridgeEvent::Quit:
      return quit(EXIT_SUCCESS);
    case app::BridgeEvent::Reload:
      return load_page();
    case app::BridgeEvent::ChooseLuaFile:
      // The dialog runs a loop of its own until the member answers: out of the
      // channel's handler first, so that the bridge's lines go on arriving meanwhile.
      loop_.post([this, detail] { choose_file(detail); });
      return;
  }
}

void PageHost::show(const nlohmann::json& detail) {
  GtkWindow* window = window_->gtk_window();
  // The window completes the launcher's start as it maps.
  if (auto startup_id = app::startup_id_of(detail)) gtk_window_set_startup_id(window, startup_id->c_str());
  (void)window_->show();
  (void)window_->restore();
  (void)window_->focus_and_raise();
  send(app::event_line(app::PageHostEvent::WindowShown));
}

void PageHost::hide() {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_->gtk_window()))) return;
  tell_geometry();
  (void)window_->hide();
}

void PageHost::tell_geometry() {
  GtkWindow* window = window_->gtk_window();
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  send(app::event_line(app::PageHostEvent::WindowMoved, app::geometry_detail({x, y, width, height})));
}

gboolean PageHost::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  constexpr guint kSettleMs = 250;
  auto& host = *static_cast<PageHost*>(self);
  if (host.geometry_timer_ != 0) g_source_remove(host.geometry_timer_);
  host.geometry_timer_ = g_timeout_add(kSettleMs, on_geometry_settled, self);
  return FALSE;
}

gboolean PageHost::on_geometry_settled(gpointer self) {
  auto& host = *static_cast<PageHost*>(self);
  host.geometry_timer_ = 0;
  host.tell_geometry();
  return G_SOURCE_REMOVE;
}

void PageHost::on_window_event(app::WindowEvent event) {
  // Closing or minimizing hides the window here at once; the bridge hears of it.
  tell_geometry();
  if (app::handle_window_event(event, *window_, std::cerr)) {
    send(app::event_line(app::PageHostEvent::WindowHidden));
  }
}

void PageHost::choose_file(const nlohmann::json& detail) {
  auto chosen = choose_lua_file(*window_, app::start_folder_of(detail));
  send(app::event_line(app::PageHostEvent::LuaFileChosen, app::lua_file_chosen_detail(chosen)));
}

void PageHost::send(std::string line) {
  if (channel_) channel_->send(std::move(line));
}

void PageHost::quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  exit_status_ = status;
  if (status == EXIT_SUCCESS) tell_geometry();
  gtk_main_quit();
}

}  // namespace tovrin::linux_shell
