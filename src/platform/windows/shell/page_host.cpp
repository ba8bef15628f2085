#include "platform/windows/shell/page_host.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>
#include <variant>

#include "app/command_envelope.hpp"
#include "app/window_events.hpp"
#include "app/window_settings.hpp"
#include "platform/windows/shell/file_open_dialog.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {
namespace {

constexpr std::string_view kBridgeGoneText = "Tovrin Bridge is not running.";

}  // namespace

Result<std::unique_ptr<PageHost>> PageHost::create(Win32EventLoop& loop, PageHostSetup setup) {
  std::unique_ptr<PageHost> host(new PageHost(loop, std::move(setup)));
  auto channel = PipeChannelEnd::adopt(host->setup_.channel.read, host->setup_.channel.write,
                                       app::kMaxBridgeLineBytes, loop,
                                       {[raw = host.get()](app::ChannelLine line) { raw->on_line(line); },
                                        [raw = host.get()] {
                                          // The resident bridge has gone (its job object ends
                                          // this process with it): nothing here is of use, and
                                          // the page's waiting commands are answered now.
                                          raw->refuse_waiting_commands();
                                          raw->quit(EXIT_FAILURE);
                                        }});
  if (!channel) return std::move(channel).take_error();
  host->channel_ = std::move(*channel);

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
  auto retry_timer = std::move(host->setup_.retry_timer);
  if (!retry_timer) retry_timer = std::make_unique<Win32LoopTimer>();
  host->page_ = std::make_unique<PageView>(
      host->window_->handle(), [raw = host.get()](std::string_view message) { return raw->forward_command(message); },
      loop, std::move(events), std::move(retry_timer));
  host->window_->set_content(host.get());
  if (auto started = host->page_->start(*host->setup_.factory, host->setup_.data_folder); !started) {
    return std::move(started).take_error();
  }
  return host;
}

PageHost::PageHost(Win32EventLoop& loop, PageHostSetup setup) : loop_(loop), setup_(std::move(setup)) {}

PageHost::~PageHost() {
  *alive_ = false;
  refuse_waiting_commands();
  if (window_) window_->set_content(nullptr);
  page_.reset();
  window_.reset();
}

bool PageHost::finish() {
  refuse_waiting_commands();
  return page_ == nullptr || page_->stop_commands();
}

void PageHost::refuse_waiting_commands() {
  // No command waits for a reply that cannot come any more.
  for (auto& waiting : pending_.take_all()) waiting->set_value(app::failure_envelope(kBridgeGoneText));
}

std::string PageHost::forward_command(std::string_view message) {
  // On the command thread: the request goes out on the loop, and the command waits for
  // its reply there.
  auto reply = std::make_shared<std::promise<std::string>>();
  auto answer = reply->get_future();
  loop_.post([this, reply, text = std::string(message)] {
    if (quitting_ || !channel_ || channel_->peer_gone()) return reply->set_value(app::failure_envelope(kBridgeGoneText));
    const std::int64_t id = pending_.add(reply);
    auto line = app::request_line(id, text);
    if (!line) {
      (void)pending_.take(id);
      return reply->set_value(app::failure_envelope(line.error()));
    }
    send(std::move(*line));
  });
  return answer.get();
}

void PageHost::on_line(const app::ChannelLine& line) {
  auto message = app::read_bridge_line(line);
  if (auto* reply = std::get_if<app::ChannelReply>(&message)) {
    if (auto waiting = pending_.take(reply->id)) (*waiting)->set_value(std::move(reply->envelope));
  } else if (auto* event = std::get_if<app::ChannelEvent<app::BridgeEvent>>(&message)) {
    on_event(event->kind, event->detail);
  } else {
    const auto& fault = std::get<app::ChannelFault>(message);
    if (fault.id) {
      if (auto waiting = pending_.take(*fault.id)) return (*waiting)->set_value(app::failure_envelope(fault.text));
    }
    std::cerr << "tovrin-bridge-page: " << fault.text << std::endl;
  }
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
    opened_ = true;
    page_->shown(true);
  } else {
    (void)window_->show();
    (void)window_->restore();
    (void)window_->focus_and_raise();
  }
  send(app::event_line(app::PageHostEvent::WindowShown));
}

void PageHost::hide() {
  if (!::IsWindowVisible(window_->handle())) return;
  tell_geometry();
  (void)window_->hide();
}

void PageHost::tell_geometry() {
  if (!opened_) return;
  if (auto geometry = window_geometry(window_->handle())) {
    send(app::event_line(app::PageHostEvent::WindowMoved, geometry_detail(*geometry)));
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

void PageHost::tell_geometry_soon() {
  if (geometry_told_soon_ || !opened_) return;
  geometry_told_soon_ = true;
  loop_.post([this, alive = alive_] {
    if (!*alive) return;
    geometry_told_soon_ = false;
    if (::IsWindowVisible(window_->handle())) tell_geometry();
  });
}

void PageHost::on_window_event(app::WindowEvent event) {
  // Closing or minimising hides the window here at once; the bridge hears of it.
  tell_geometry();
  if (app::handle_window_event(event, *window_, std::cerr)) {
    send(app::event_line(app::PageHostEvent::WindowHidden));
  }
}

void PageHost::choose_file(const nlohmann::json& detail) {
  std::string start_folder;
  if (detail.is_object() && detail.contains("startFolder") && detail["startFolder"].is_string()) {
    start_folder = detail["startFolder"].get<std::string>();
  }
  auto chosen = choose_lua_file(window_->handle(), start_folder);
  nlohmann::ordered_json answer;
  if (!chosen) {
    answer["error"] = chosen.error();
  } else if (*chosen) {
    answer["path"] = **chosen;
  } else {
    answer["path"] = nullptr;
  }
  send(app::event_line(app::PageHostEvent::LuaFileChosen, answer));
}

void PageHost::send(std::string line) {
  if (channel_) channel_->send(std::move(line));
}

void PageHost::quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  if (status == EXIT_SUCCESS) tell_geometry();
  if (setup_.quit) setup_.quit(status);
}

}  // namespace tovrin::windows_shell
