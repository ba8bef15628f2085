/*
 * Connects the shell's callbacks to the bridge's state, page commands, tray and window. setup runs
 * first and fills the members the other entry points rely on; until then commands are answered
 * with a failure and tray actions do nothing. A hide reported by main_window_, by a window event
 * or by a hidden start ends in window_hidden, which passes it to the background notice.
 */
#include "app/bridge_application.hpp"

#include <utility>

#include "app/command_envelope.hpp"
#include "app/tray_handlers.hpp"
#include "app/window_events.hpp"

namespace tovrin::app {

BridgeApplication::BridgeApplication(BridgeServices services, std::vector<std::string> arguments,
                                     std::ostream& diagnostics)
    : services_(services), arguments_(std::move(arguments)), diagnostics_(diagnostics) {}

std::string BridgeApplication::answer_command(std::string_view message) {
  // The shell delivers no command before the setup step has succeeded; this only
  // guards against a shell that would.
  if (!commands_) return failure_envelope("Tovrin Bridge is still starting.");
  return answer_command_message(*commands_, message);
}

Result<void> BridgeApplication::setup(ShellHandle& shell) {
  // Set before the step, which is given *this: a call back into this object during it already
  // finds the shell, though commands_ is still empty.
  shell_ = &shell;
  auto outcome = run_setup_step(shell, {services_.paths, services_.clock, services_.launch_at_login},
                                arguments_, *this);
  if (!outcome) return std::move(outcome).take_error();
  state_ = std::move(outcome->state);
  tray_ = outcome->tray;
  if (WindowControl* window = shell.main_window()) main_window_.emplace(*window, shell.event_loop(), [this] { window_hidden(); });
  // Built after state_ and main_window_, since it dereferences the one and takes the address of
  // the other; with no main window the commands get null.
  commands_.emplace(CommandContext{*state_, services_.clock, services_.credentials, services_.launch_at_login,
                                   main_window_ ? &*main_window_ : nullptr, services_.install_locations});
  // Must follow the assignment of tray_, which window_hidden hands to the notice.
  if (outcome->hidden) window_hidden();
  return {};
}

void BridgeApplication::on_window_event(WindowEvent event, WindowControl& window) {
  if (handle_window_event(event, window, diagnostics_)) window_hidden();
}

void BridgeApplication::window_hidden() {
  if (shell_ != nullptr) background_notice_.window_hidden(*shell_, tray_, diagnostics_);
}

void BridgeApplication::bring_to_front() {
  if (shell_ != nullptr) handle_tray_activation(*shell_, diagnostics_);
}

void BridgeApplication::activated() {
  if (shell_ != nullptr) handle_tray_activation(*shell_, diagnostics_);
}

void BridgeApplication::menu_item_chosen(std::string_view item_id) {
  if (shell_ != nullptr && tray_ != nullptr) {
    handle_tray_menu_item(item_id, *shell_, *tray_, services_.launch_at_login, diagnostics_);
  }
}

}  // namespace tovrin::app
