#include "platform/windows/shell/resident_shell_handle.hpp"

#include <utility>
#include <vector>

#include "platform/windows/shell/tray_icon.hpp"
#include "platform/windows/shell/win32_loop_timer.hpp"

namespace tovrin::windows_shell {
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

ResidentShell::ResidentShell(Win32EventLoop& loop, app::PageCommands& commands,
                             const std::filesystem::path& page_host, const app::ShellHooks& hooks,
                             std::ostream& diagnostics)
    : loop_(loop),
      hooks_(hooks),
      diagnostics_(diagnostics),
      host_(page_host, loop, commands,
            {[this](app::PageHostEvent event, const nlohmann::json& detail) { on_host_event(event, detail); },
             [this] { host_ended(); },
             [this] {
               if (exiting_) loop_.quit(exit_status_);
             }},
            diagnostics),
      window_(*this) {}

Result<app::TrayControl*> ResidentShell::create_tray(const app::TrayDescription& tray, app::TrayEvents& events) {
  auto created = create_tray_icon(nullptr, tray, events);
  if (!created) return std::move(created).take_error();
  tray_ = std::move(*created);
  return tray_.get();
}

Result<void> ResidentShell::notify(std::string_view title, std::string_view body, std::function<void()> clicked) {
  // A balloon belongs to the tray icon; without one there is nowhere to show it.
  if (!tray_) return Error{"No notification area: the tray icon does not exist."};
  return show_balloon(*tray_, title, body, std::move(clicked));
}

Result<std::optional<std::string>> ResidentShell::choose_lua_file(const std::string& start_folder) {
  if (!host_.send(app::BridgeEvent::ChooseLuaFile, {{"startFolder", start_folder}})) {
    return Error{std::string(kNoFileDialogText)};
  }
  // The dialog is modal over the page host's window; this loop goes on meanwhile, as
  // it does under any modal dialog, and the answer arrives on it.
  chosen_.reset();
  choosing_ = true;
  loop_.run_until([this] { return chosen_.has_value() || !host_.running(); });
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
  host_.end();
  if (!host_.any_left()) loop_.quit(status);
}

bool ResidentShell::release_page() {
  page_wanted_ = false;
  host_.end();
  return true;
}

void ResidentShell::restore_page() {
  page_wanted_ = true;
  start_host();
}

void ResidentShell::recover_page(app::PageFailure) {
  // A page let go meanwhile stays gone: it comes back when it is next needed.
  if (!page_wanted_) return;
  if (host_.running()) {
    host_.send(app::BridgeEvent::Reload);
  } else {
    start_host();
  }
}

std::unique_ptr<app::LoopTimer> ResidentShell::make_timer() { return std::make_unique<Win32LoopTimer>(); }

void ResidentShell::show_window() {
  window_shown_ = true;
  if (!host_.running()) {
    page_wanted_ = true;
    start_host();
  }
  send_show();
}

void ResidentShell::hide_window() {
  window_shown_ = false;
  host_.send(app::BridgeEvent::Hide);
}

void ResidentShell::setup_done() {
  set_up_ = true;
  if (window_shown_) send_show();
}

void ResidentShell::start_host() {
  if (host_.running() || exiting_) return;
  std::vector<std::string> arguments;
  if (geometry_) arguments.push_back(geometry_argument(*geometry_));
  if (auto started = host_.start(arguments); !started) {
    diagnostics_ << started.error() << std::endl;
    // As if it had ended at once: the page recovery policy tries again later.
    loop_.post([this] { host_ended(); });
    return;
  }
  if (window_shown_ && set_up_) send_show();
}

void ResidentShell::send_show() {
  if (!set_up_ || !host_.running()) return;
  // This process may bring a window to the front (the member clicked its icon, or a
  // second start handed over to it); the page host may only when allowed to.
  ::AllowSetForegroundWindow(host_.pid());
  host_.send(app::BridgeEvent::Show);
}

void ResidentShell::on_host_event(app::PageHostEvent event, const nlohmann::json& detail) {
  switch (event) {
    case app::PageHostEvent::WindowHidden:
      // Closed or minimised in the page host, which hid it: the bridge hears it as the
      // close it was.
      if (!window_shown_) return;
      if (hooks_.window_event_handler) hooks_.window_event_handler(app::WindowEvent::CloseRequested, window_);
      return;
    case app::PageHostEvent::WindowMoved:
      if (auto geometry = geometry_of_detail(detail)) geometry_ = geometry;
      return;
    case app::PageHostEvent::WebProcessEnded:
      return page_process_failed();
    case app::PageHostEvent::LuaFileChosen:
      if (choosing_) chosen_ = detail.is_object() ? detail : nlohmann::json::object();
      return;
    case app::PageHostEvent::WindowShown:
    case app::PageHostEvent::PageLoaded:
    case app::PageHostEvent::PageActivity:
      return;
  }
}

void ResidentShell::host_ended() {
  if (!page_wanted_ || exiting_) return;
  page_process_failed();
}

void ResidentShell::page_process_failed() {
  // Without anyone to decide when, the page comes back at once.
  if (hooks_.page_failed) return hooks_.page_failed(app::PageFailure::PageProcess);
  recover_page(app::PageFailure::PageProcess);
}

}  // namespace tovrin::windows_shell
