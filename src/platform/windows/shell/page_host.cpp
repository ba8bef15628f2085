/*
 * Joins the channel to the resident bridge, the top-level window and the page view, and passes
 * messages between them. create builds them in that order, since each one's callbacks use the
 * parts made before it. Lines from the channel go through bridge_, which hands the bridge's events
 * to on_event; window events and page failures go back as event lines through send. The ways the
 * host can end meet in quit, which acts only once.
 */
#include "platform/windows/shell/page_host.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/shell/window_settings.hpp"
#include "app/wiring/window_events.hpp"
#include "platform/windows/shell/file_open_dialog.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<PageHost>> PageHost::create(Win32EventLoop& loop, PageHostSetup setup) {
  // The callbacks below keep the host's raw address, which stays the same when the unique_ptr is
  // returned. An early error return destroys a half-built host, so the destructor copes with a
  // missing window or view.
  std::unique_ptr<PageHost> host(new PageHost(loop, std::move(setup)));
  auto channel =
      PipeChannelEnd::adopt(host->setup_.channel.read, host->setup_.channel.write, app::kMaxBridgeLineBytes, loop,
                            {[raw = host.get()](app::ChannelLine line) { raw->bridge_.on_line(line); },
                             [raw = host.get()] {
                               // The resident bridge has gone (its job object ends
                               // this process with it): nothing here is of use, and
                               // the page's waiting commands are answered now.
                               raw->bridge_.disconnect();
                               raw->quit(EXIT_FAILURE);
                             }});
  if (!channel) return std::move(channel).take_error();
  host->channel_ = std::move(*channel);
  // Refuses a line once quitting has begun or the peer has gone, so no further command sets out on
  // a channel nobody answers.
  host->bridge_.connect([raw = host.get()](std::string line) {
    return !raw->quitting_ && !raw->channel_->peer_gone() && raw->channel_->send(std::move(line));
  });

  auto window = Win32MainWindow::create(app::WindowSettings{},
                                        [raw = host.get()](app::WindowEvent event) { raw->on_window_event(event); });
  if (!window) return std::move(window).take_error();
  host->window_ = std::move(*window);
  if (host->setup_.geometry) place_window(host->window_->handle(), *host->setup_.geometry);

  PageViewEvents events;
  events.page_failed = [raw = host.get()](app::PageFailure how) { raw->on_page_failed(how); };
  events.cannot_start = [raw = host.get()](const std::string& text) {
    std::cerr << "tovrin-bridge-page: " << text << std::endl;
    raw->quit(EXIT_FAILURE);
  };
  // Moved out of setup_, so setup_.retry_timer is empty from here on.
  auto retry_timer = std::move(host->setup_.retry_timer);
  if (!retry_timer) retry_timer = std::make_unique<Win32LoopTimer>();
  host->page_ = std::make_unique<PageView>(
      host->window_->handle(),
      [raw = host.get()](std::string_view message) { return raw->bridge_.forward_command(message); }, loop,
      std::move(events), std::move(retry_timer));
  // Set only once page_ exists and before it starts, so that sizes and focus the window reports
  // meanwhile reach the view.
  host->window_->set_content(host.get());
  if (auto started = host->page_->start(*host->setup_.factory, host->setup_.data_folder); !started) {
    return std::move(started).take_error();
  }
  return host;
}

PageHost::PageHost(Win32EventLoop& loop, PageHostSetup setup)
    : loop_(loop),
      setup_(std::move(setup)),
      bridge_(
          loop, [this](app::BridgeEvent event, const nlohmann::json& detail) { on_event(event, detail); }, std::cerr) {}

// The order matters: posted work is disarmed first, then the window lets go of this object as its
// content, and the view goes before the window whose handle it was given.
PageHost::~PageHost() {
  *alive_ = false;
  bridge_.disconnect();
  if (window_) window_->set_content(nullptr);
  page_.reset();
  window_.reset();
}

bool PageHost::finish() {
  // Comes first: a command blocked on its reply is released by this, and stop_commands can then
  // find its thread done.
  bridge_.disconnect();
  return page_ == nullptr || page_->stop_commands();
}

void PageHost::on_event(app::BridgeEvent event, const nlohmann::json& detail) {
  switch (event) {
    case app::BridgeEvent::Show:
      return show();
    case app::BridgeEvent::Hide:
      return hide();
    case app::BridgeEvent::SyncNow:
    case app::BridgeEvent::ScheduleMoved:
      page_->dispatch_bridge_event(app::event_name(event));
      return;
    case app::BridgeEvent::Quit:
      return quit(EXIT_SUCCESS);
    case app::BridgeEvent::Reload:
      return page_->reload();
    case app::BridgeEvent::ChooseLuaFile:
      return choose_file(detail);
  }
}

void PageHost::on_page_failed(app::PageFailure how) {
  if (how == app::PageFailure::PageProcess) {
    // The bridge decides when the page comes back, and says Reload.
    send(app::event_line(app::PageHostEvent::WebProcessEnded));
    return;
  }
  // The whole engine ended: a new page host starts from a new one, with nothing of
  // this one's left behind.
  std::cerr << "tovrin-bridge-page: the web engine ended; the page host ends with it" << std::endl;
  quit(EXIT_FAILURE);
}

void PageHost::show() {
  if (!opened_) {
    // Window events arrive from here on.
    window_->open();
    // Set after open, so moves reported while the window opens send no geometry.
    opened_ = true;
    page_->shown(true);
  } else {
    (void)window_->show();
    (void)window_->restore();
    (void)window_->focus_and_raise();
  }
  // Sent on both paths, so a Show for a window already on screen is answered too.
  send(app::event_line(app::PageHostEvent::WindowShown));
}

void PageHost::hide() {
  if (!::IsWindowVisible(window_->handle())) return;
  // Told while the window is still visible. A window already hidden has returned above and sends
  // nothing.
  tell_geometry();
  (void)window_->hide();
}

void PageHost::tell_geometry() {
  if (!opened_) return;
  if (auto geometry = window_geometry(window_->handle())) {
    send(app::event_line(app::PageHostEvent::WindowMoved, app::geometry_detail(*geometry)));
  }
}

void PageHost::fit(const RECT& bounds) {
  if (page_) page_->fit(bounds);
}

void PageHost::focus() {
  if (page_) page_->focus();
}

void PageHost::window_moved() {
  if (page_) page_->window_moved();
  tell_geometry_soon();
}

void PageHost::shown(bool shown) {
  if (page_) page_->shown(shown);
}

// Many moves become one line: if a drag reports 50 moves before the loop reaches the posted work,
// the first posts it and the other 49 return at the flag.
void PageHost::tell_geometry_soon() {
  if (geometry_told_soon_ || !opened_) return;
  geometry_told_soon_ = true;
  loop_.post([this, alive = alive_] {
    // The copied alive_ outlives the host and must be read before any member is touched, because
    // this may be gone by now.
    if (!*alive) return;
    geometry_told_soon_ = false;
    if (::IsWindowVisible(window_->handle())) tell_geometry();
  });
}

void PageHost::on_window_event(app::WindowEvent event) {
  // Closing or minimizing hides the window here at once; the bridge hears of it.
  tell_geometry();
  if (app::handle_window_event(event, *window_, std::cerr)) {
    send(app::event_line(app::PageHostEvent::WindowHidden));
  }
}

void PageHost::choose_file(const nlohmann::json& detail) {
  auto chosen = choose_lua_file(window_->handle(), app::start_folder_of(detail));
  // Sent whatever the dialog gave, so each request from the bridge gets its answer.
  send(app::event_line(app::PageHostEvent::LuaFileChosen, app::lua_file_chosen_detail(chosen)));
}

void PageHost::send(std::string line) {
  if (channel_) channel_->send(std::move(line));
}

void PageHost::quit(int status) {
  if (quitting_) return;
  // Set before the geometry goes out: bridge_ takes no more commands, but send does not look at
  // this flag, so the last position still reaches the bridge. It is told only on a successful end.
  quitting_ = true;
  if (status == EXIT_SUCCESS) tell_geometry();
  if (setup_.quit) setup_.quit(status);
}

}  // namespace tovrin::windows_shell
