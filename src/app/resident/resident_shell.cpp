#include "app/resident/resident_shell.hpp"

#include <utility>
#include <vector>

namespace tovrin::app {
namespace {

constexpr std::string_view kNoFileDialogText = "The file dialog could not be opened.";

}  // namespace

Result<void> ResidentWindow::show() {
  shell_.show_window();
  return {};
}

Result<void> ResidentWindow::hide() {
  shell_.hide_window();
  return {};
}

ResidentShell::ResidentShell(ResidentDesktop& desktop, PageCommands& commands, const ShellHooks& hooks,
                             std::ostream& diagnostics)
    : desktop_(desktop),
      hooks_(hooks),
      diagnostics_(diagnostics),
      host_(
          desktop.page_host_starter(), commands,
          {[this](PageHostEvent event, const nlohmann::json& detail) { on_host_event(event, detail); },
           [this] { host_ended(); }, [this] { none_left(); }},
          [&desktop] { return desktop.make_timer(); }, diagnostics),
      window_(*this),
      load_timer_(desktop.make_timer()) {}

Result<std::optional<std::string>> ResidentShell::choose_lua_file(const std::string& start_folder) {
  if (!host_.send(BridgeEvent::ChooseLuaFile, {{"startFolder", start_folder}})) {
    return Error{std::string(kNoFileDialogText)};
  }
  // The dialog is modal over the page host's window; this loop goes on meanwhile, as
  // it does under any modal dialog, and the answer arrives on it.
  chosen_.reset();
  choosing_ = true;
  desktop_.run_loop_until([this] { return chosen_.has_value() || !host_.running(); });
  choosing_ = false;
  if (!chosen_) return Error{std::string(kNoFileDialogText)};
  const nlohmann::json answer = std::move(*chosen_);
  chosen_.reset();
  if (answer.contains("error") && answer["error"].is_string()) return Error{answer["error"].get<std::string>()};
  if (answer.contains("path") && answer["path"].is_string()) {
    return std::optional<std::string>(answer["path"].get<std::string>());
  }
  return std::optional<std::string>();
}

void ResidentShell::request_exit(int status) {
  exit_status_ = status;
  exiting_ = true;
  load_timer_->cancel();
  host_.end();
  if (!host_.any_left()) desktop_.quit_loop();
}

void ResidentShell::release_page() {
  page_wanted_ = false;
  start_waiting_ = false;
  load_timer_->cancel();
  host_.end();
}

void ResidentShell::restore_page() {
  page_wanted_ = true;
  start_host();
}

void ResidentShell::recover_page() {
  // A page released meanwhile stays gone: it comes back when it is next needed.
  if (!page_wanted_) return;
  if (host_.running()) {
    if (host_.send(BridgeEvent::Reload)) expect_load();
  } else {
    start_host();
  }
}

void ResidentShell::show_window() {
  window_shown_ = true;
  if (!host_.running()) {
    page_wanted_ = true;
    // A page host started now shows the window as its first news.
    return start_host();
  }
  send_show();
}

void ResidentShell::hide_window() {
  window_shown_ = false;
  host_.send(BridgeEvent::Hide);
}

void ResidentShell::setup_done() {
  set_up_ = true;
  if (!window_shown_) return;
  if (host_.running()) return send_show();
  restore_page();
}

void ResidentShell::start_host() {
  if (host_.running() || exiting_) return;
  // One page host at a time: hosts of one profile share its browser, and a new one
  // could attach to the browser of one that is ending, and end with it. The next
  // starts once the last has ended (at most its grace period and the kill).
  if (host_.any_left()) {
    start_waiting_ = true;
    return;
  }
  start_waiting_ = false;
  // One try a turn of the loop: what failed a moment ago fails the same way now.
  if (start_failed_) return;
  std::vector<std::string> arguments;
  if (geometry_) arguments.push_back(geometry_argument(*geometry_));
  if (auto started = host_.start(arguments); !started) {
    diagnostics_ << started.error() << std::endl;
    // No pause brings it back: it would fail the same way. It is tried again when the
    // page is next needed.
    page_wanted_ = false;
    start_failed_ = true;
    event_loop().post([this, why = started.error()] {
      start_failed_ = false;
      report(PageFailure{PageLoss::CannotStart, why});
    });
    return;
  }
  expect_load();
  if (window_shown_) send_show();
}

void ResidentShell::none_left() {
  if (exiting_) return desktop_.quit_loop();
  if (start_waiting_ && page_wanted_) start_host();
}

void ResidentShell::expect_load() {
  load_timer_->start(kPageLoadWait, [this] {
    // A page host that says nothing of the page it was told to load is hung (stopped,
    // its loop stuck): it is ended, and the recovery policy starts another.
    if (!host_.running()) return;
    diagnostics_ << "The page host did not say how the page's load ended within " << kPageLoadWait.count()
                 << " s; it is ended." << std::endl;
    host_.end();
    report(PageFailure{PageLoss::NotAnswering, ""});
  });
}

void ResidentShell::page_load_ended(const nlohmann::json& detail) {
  load_timer_->cancel();
  const bool ok = detail.is_object() && detail.contains("ok") && detail["ok"].is_boolean() && detail["ok"].get<bool>();
  if (ok) return;
  std::string status = "no status";
  if (detail.is_object() && detail.contains("status") && detail["status"].is_string()) {
    status = detail["status"].get<std::string>();
  }
  report(PageFailure{PageLoss::NotLoaded, std::move(status)});
}

void ResidentShell::send_show() {
  if (!set_up_ || !host_.running()) return;
  desktop_.let_take_foreground(host_.process_id());
  nlohmann::ordered_json detail = nullptr;
  // The window completes the launcher's start as it maps.
  if (!startup_id_.empty()) detail = {{"startupId", startup_id_}};
  if (host_.send(BridgeEvent::Show, detail)) startup_id_.clear();
}

void ResidentShell::on_host_event(PageHostEvent event, const nlohmann::json& detail) {
  switch (event) {
    case PageHostEvent::WindowHidden:
      // Closed or minimized in the page host, which hid it: the bridge hears it as the
      // close it was.
      if (!window_shown_) return;
      if (hooks_.window_event_handler) hooks_.window_event_handler(WindowEvent::CloseRequested, window_);
      return;
    case PageHostEvent::WindowMoved:
      if (auto geometry = geometry_of_detail(detail)) geometry_ = geometry;
      return;
    case PageHostEvent::PageLoaded:
      return page_load_ended(detail);
    case PageHostEvent::WebProcessEnded:
      load_timer_->cancel();
      return report(PageFailure{PageLoss::ProcessEnded, ""});
    case PageHostEvent::LuaFileChosen:
      if (choosing_) chosen_ = detail.is_object() ? detail : nlohmann::json::object();
      return;
    case PageHostEvent::WindowShown:
      return;
  }
}

void ResidentShell::host_ended() {
  load_timer_->cancel();
  if (!page_wanted_ || exiting_) return;
  report(PageFailure{PageLoss::ProcessEnded, ""});
}

void ResidentShell::report(const PageFailure& failure) {
  if (hooks_.page_failed) return hooks_.page_failed(failure);
  // Without anyone to decide when, the page comes back at once.
  if (failure.loss != PageLoss::CannotStart) recover_page();
}

}  // namespace tovrin::app
