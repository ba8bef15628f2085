/*
 * Carries out the bridge's events on the window and the page, and sends what they report back as
 * event lines. Commands go through link_ and events straight through send_, both ending in the
 * function given to connect. Once quitting_ is set the link's lines are refused, while event lines
 * still pass.
 */
#include "app/page/page_host_side.hpp"

#include <cstdlib>
#include <utility>

#include "app/shell/window_events.hpp"

namespace tovrin::app {

PageHostSide::PageHostSide(EventLoop& loop, PageHostWindow& window, std::ostream& diagnostics)
    : window_(window),
      diagnostics_(diagnostics),
      loop_(loop),
      link_(
          loop, [this](BridgeEvent event, const nlohmann::json& detail) { on_event(event, detail); }, diagnostics) {}

// Work posted by on_event holds its own reference to the flag, so it can still read it after this
// object is gone.
PageHostSide::~PageHostSide() {
  *alive_ = false;
  link_.disconnect();
}

void PageHostSide::connect(BridgeLink::Send send) {
  // Stored before the link connects, because the link's function calls send_, and calling an empty
  // std::function throws.
  send_ = std::move(send);
  // A page host on its way out asks nothing more.
  link_.connect([this](std::string line) { return !quitting_ && send_(std::move(line)); });
}

void PageHostSide::bridge_gone() {
  link_.disconnect();
  // A failure status makes quit skip the geometry line, which would have no reader.
  quit(EXIT_FAILURE);
}

void PageHostSide::on_event(BridgeEvent event, const nlohmann::json& detail) {
  switch (event) {
    case BridgeEvent::Show:
      return show(detail);
    case BridgeEvent::Hide:
      return hide();
    case BridgeEvent::SyncNow:
      return window_.dispatch_page_event(event_name(event));
    case BridgeEvent::Quit:
      return quit(EXIT_SUCCESS);
    case BridgeEvent::Reload:
      return window_.reload_page();
    case BridgeEvent::ChooseLuaFile:
      // The dialog runs a loop of its own until the member answers: out of the
      // channel's handler first, so that the bridge's lines go on arriving meanwhile.
      loop_.post([this, alive = alive_, detail] {
        if (*alive) choose_file(detail);
      });
      return;
  }
}

void PageHostSide::show(const nlohmann::json& detail) {
  window_.show(startup_id_of(detail));
  send(event_line(PageHostEvent::WindowShown));
}

void PageHostSide::hide() {
  if (!window_.visible()) return;
  // Asked while the window is still up: geometry may return nothing once it is hidden.
  tell_geometry();
  window_.hide();
}

void PageHostSide::tell_geometry() {
  if (auto geometry = window_.geometry()) send(event_line(PageHostEvent::WindowMoved, geometry_detail(*geometry)));
}

void PageHostSide::on_window_event(WindowEvent event) {
  // Comes first because handling the event may hide the window, so the bridge reads window-moved
  // before window-hidden.
  tell_geometry();
  if (handle_window_event(event, window_.control(), diagnostics_)) send(event_line(PageHostEvent::WindowHidden));
}

void PageHostSide::window_settled() {
  if (window_.visible()) tell_geometry();
}

void PageHostSide::page_load_ended(const std::optional<std::string>& failure) {
  nlohmann::ordered_json detail;
  detail["ok"] = !failure;
  if (failure) detail["status"] = *failure;
  send(event_line(PageHostEvent::PageLoaded, detail));
}

void PageHostSide::page_process_ended() { send(event_line(PageHostEvent::WebProcessEnded)); }

void PageHostSide::choose_file(const nlohmann::json& detail) {
  auto chosen = window_.choose_lua_file(start_folder_of(detail));
  send(event_line(PageHostEvent::LuaFileChosen, lua_file_chosen_detail(chosen)));
}

void PageHostSide::send(std::string line) {
  if (send_) (void)send_(std::move(line));
}

void PageHostSide::quit(int status) {
  // The first status wins: a bridge_gone that follows a Quit event does not turn success into
  // failure.
  if (quitting_) return;
  quitting_ = true;
  if (status == EXIT_SUCCESS) tell_geometry();
  window_.end_loop(status);
}

}  // namespace tovrin::app
