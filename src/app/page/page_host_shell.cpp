#include "app/page/page_host_shell.hpp"

#include <utility>
#include <vector>

namespace tovrin::app {
namespace {

constexpr std::string_view kNoFileDialogText = "The file dialog could not be opened.";

}  // namespace

Result<void> PageHostWindow::show() {
  shell_.show_window();
  return {};
}

Result<void> PageHostWindow::hide() {
  shell_.hide_window();
  return {};
}

PageHostShell::PageHostShell(StartPageHostChild start_child, PageCommands& commands, const ShellHooks& hooks,
                             std::ostream& diagnostics)
    : hooks_(hooks),
      diagnostics_(diagnostics),
      host_(std::move(start_child), commands,
            {[this](PageHostEvent event, const nlohmann::json& detail) { on_host_event(event, detail); },
             [this] { host_ended(); },
             [this] {
               if (exiting_) quit_loop(exit_status_);
             }},
            diagnostics),
      window_(*this) {}

Result<std::optional<std::string>> PageHostShell::choose_lua_file(const std::string& start_folder) {
  if (!host_.send(BridgeEvent::ChooseLuaFile, {{"startFolder", start_folder}})) {
    return Error{std::string(kNoFileDialogText)};
  }
  // The dialog is modal over the page host's window; this loop goes on meanwhile, as
  // it does under any modal dialog, and the answer arrives on it.
  chosen_.reset();
  choosing_ = true;
  run_loop_until([this] { return chosen_.has_value() || !host_.running(); });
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

void PageHostShell::request_exit(int status) {
  exit_status_ = status;
  exiting_ = true;
  host_.end();
  if (!host_.any_left()) quit_loop(status);
}

bool PageHostShell::release_page() {
  page_wanted_ = false;
  host_.end();
  return true;
}

void PageHostShell::restore_page() {
  page_wanted_ = true;
  start_host();
}

void PageHostShell::recover_page(PageFailure) {
  // A page released meanwhile stays gone: it comes back when it is next needed.
  if (!page_wanted_) return;
  if (host_.running()) {
    host_.send(BridgeEvent::Reload);
  } else {
    start_host();
  }
}

void PageHostShell::show_window() {
  window_shown_ = true;
  if (!host_.running()) {
    page_wanted_ = true;
    start_host();
  }
  send_show();
}

void PageHostShell::hide_window() {
  window_shown_ = false;
  host_.send(BridgeEvent::Hide);
}

void PageHostShell::setup_done() {
  set_up_ = true;
  if (!window_shown_) return;
  if (host_.running()) return send_show();
  restore_page();
}

void PageHostShell::start_host() {
  if (host_.running() || exiting_) return;
  std::vector<std::string> arguments;
  if (geometry_) arguments.push_back(geometry_argument(*geometry_));
  if (auto started = host_.start(arguments); !started) {
    diagnostics_ << started.error() << std::endl;
    // As if it had ended at once: the page recovery policy tries again later.
    event_loop().post([this] { host_ended(); });
    return;
  }
  if (window_shown_) send_show();
}

void PageHostShell::send_show() {
  if (!set_up_ || !host_.running()) return;
  before_show(host_.process_id());
  nlohmann::ordered_json detail = nullptr;
  // The window completes the launcher's start as it maps.
  if (!startup_id_.empty()) detail = {{"startupId", startup_id_}};
  if (host_.send(BridgeEvent::Show, detail)) startup_id_.clear();
}

void PageHostShell::on_host_event(PageHostEvent event, const nlohmann::json& detail) {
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
    case PageHostEvent::WebProcessEnded:
      return page_process_failed();
    case PageHostEvent::LuaFileChosen:
      if (choosing_) chosen_ = detail.is_object() ? detail : nlohmann::json::object();
      return;
    case PageHostEvent::WindowShown:
    case PageHostEvent::PageLoaded:
    case PageHostEvent::PageActivity:
      return;
  }
}

void PageHostShell::host_ended() {
  if (!page_wanted_ || exiting_) return;
  page_process_failed();
}

void PageHostShell::page_process_failed() {
  // Without anyone to decide when, the page comes back at once.
  if (hooks_.page_failed) return hooks_.page_failed(PageFailure::PageProcess);
  recover_page(PageFailure::PageProcess);
}

}  // namespace tovrin::app
