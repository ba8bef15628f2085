/*
 * Builds the shared state from the settings and the last run's memory, then handles the hidden
 * start and creates the tray. Settings and tray failures return early, so the caller gets a
 * complete outcome or an error, never half of one.
 */
#include "app/wiring/setup_step.hpp"

#include "app/shell/command_line.hpp"
#include "app/shell/tray_description.hpp"
#include "core/identity.hpp"
#include "core/settings.hpp"
#include "core/sync_memory.hpp"

namespace tovrin::app {

Result<SetupOutcome> run_setup_step(ShellHandle& shell, const SetupServices& services,
                                    const std::vector<std::string>& arguments, TrayEvents& tray_events) {
  auto prepared = prepare_settings(services.paths);
  if (!prepared) return std::move(prepared).take_error();

  SetupOutcome outcome;
  SyncStart start{read_moment(services.clock), {}, {}, {}};
  if (auto home = services.paths.state_home()) {
    // Without a state folder both fields stay empty, and remember_syncs then writes nothing.
    start.memory_file = *home / std::string(identity::kAppId) / "state.json";
    start.memory = read_sync_memory(*start.memory_file);
  }
  outcome.state =
      std::make_unique<BridgeState>(std::move(prepared->path), std::move(prepared->settings), std::move(start));

  if (wants_hidden_start(arguments)) {
    if (WindowControl* window = shell.main_window()) outcome.hidden = window->hide().ok();
  }

  // A service that cannot answer leaves the item unchecked, without a message.
  const auto autostart = services.launch_at_login.is_enabled();
  // The tray comes last, so no earlier failure can leave an icon behind.
  auto tray = shell.create_tray(describe_tray(autostart && *autostart, shell.desktop()), tray_events);
  if (!tray) return std::move(tray).take_error();
  outcome.tray = *tray;
  return outcome;
}

}  // namespace tovrin::app
