#include "platform/windows/shell/page_host.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/shell/window_events.hpp"
#include "app/shell/window_settings.hpp"
#include "platform/windows/shell/file_open_dialog.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<PageHost>> PageHost::create(Win32EventLoop& loop, PageHostSetup setup) {
  std::unique_ptr<PageHost> host(new PageHost(loop, std::move(setup)));
  auto channel =
      ChannelEnd::adopt(host->setup_.channel.read, host->setup_.channel.write, app::kMaxBridgeLineBytes, loop,
                        {[raw = host.get()](app::ChannelLine line) { raw->side_.on_line(line); },
                         // The resident bridge has gone (its job object ends this
                         // process with it): nothing here is of use any more.
                         [raw = host.get()] { raw->side_.bridge_gone(); }});
  if (!channel) return std::move(channel).take_error();
  host->channel_ = std::move(*channel);
  host->side_.connect([raw = host.get()](std::string line) {
    return !raw->channel_->peer_gone() && raw->channel_->send(std::move(line));
  });

  auto window = Win32MainWindow::create(
      app::WindowSettings{}, [raw = host.get()](app::WindowEvent event) { raw->side_.on_window_event(event); });
  if (!window) return std::move(window).take_error();
  host->window_ = std::move(*window);
  if (host->setup_.geometry) place_window(host->window_->handle(), *host->setup_.geometry);

  PageViewEvents events;
  events.page_failed = [raw = host.get()](ViewFailure how) { raw->on_page_failed(how); };
  events.cannot_start = [raw = host.get()](const std::string& text) {
    std::cerr << "tovrin-bridge-page: " << text << std::endl;
    raw->side_.quit(EXIT_FAILURE);
  };
  events.page_loaded = [raw = host.get()](const std::optional<std::string>& failure) {
    raw->side_.page_load_ended(failure);
  };
  host->page_ = std::make_unique<PageView>(
      host->window_->handle(),
      app::PageCommands::Forward([raw = host.get()](std::string message, std::function<void(std::string)> answer) {
        raw->side_.send_command(std::move(message), std::move(answer));
      }),
      loop, std::move(events), std::move(host->setup_.timers));
  host->window_->set_content(host.get());
  if (auto started = host->page_->start(*host->setup_.factory, host->setup_.data_folder); !started) {
    return std::move(started).take_error();
  }
  return host;
}

PageHost::PageHost(Win32EventLoop& loop, PageHostSetup setup)
    : setup_(std::move(setup)), loop_(loop), side_(loop, *this, std::cerr) {}

PageHost::~PageHost() {
  *alive_ = false;
  side_.finish();
  if (window_) window_->set_content(nullptr);
  page_.reset();
  window_.reset();
}

bool PageHost::finish() {
  side_.finish();
  return page_ == nullptr || page_->stop_commands();
}

void PageHost::on_page_failed(ViewFailure how) {
  switch (how) {
    case ViewFailure::PageProcess:
      // The bridge decides when the page comes back, and says reload.
      return side_.page_process_ended();
    case ViewFailure::BrowserProcess:
      // The whole engine ended: a new page host starts from a new one, with nothing of
      // this one's left behind.
      std::cerr << "tovrin-bridge-page: the web engine ended; the page host ends with it" << std::endl;
      return side_.quit(EXIT_FAILURE);
    case ViewFailure::PageUnresponsive:
      // Said as the page was given up; the bridge's recovery starts a new page host.
      return side_.quit(EXIT_FAILURE);
  }
}

void PageHost::show(const std::optional<std::string>&) {
  if (!opened_) {
    // Window events arrive from here on.
    window_->open();
    opened_ = true;
    page_->shown(true);
    return;
  }
  (void)app::show_main_window(window_.get());
}

std::optional<app::WindowGeometry> PageHost::geometry() {
  // A window never shown has no place of its own yet.
  if (!opened_) return std::nullopt;
  return window_geometry(window_->handle());
}

Result<std::optional<std::string>> PageHost::choose_lua_file(const std::string& start_folder) {
  return windows_shell::choose_lua_file(window_->handle(), start_folder);
}

void PageHost::end_loop(int status) {
  if (setup_.quit) setup_.quit(status);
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
    side_.window_settled();
  });
}

}  // namespace tovrin::windows_shell
