#pragma once

// Start-up, run once by the shell before the page's first command: settings, what
// the last run remembered of its syncs, the shared state, the hidden start and the
// tray.

#include <memory>
#include <string>
#include <vector>

#include "app/shell/shell.hpp"
#include "core/bridge_state.hpp"
#include "core/result.hpp"
#include "core/services/app_paths.hpp"
#include "core/services/clock.hpp"
#include "core/services/launch_at_login.hpp"

namespace tovrin::app {

struct SetupServices {
  AppPaths& paths;
  Clock& clock;
  LaunchAtLogin& launch_at_login;
};

struct SetupOutcome {
  std::unique_ptr<BridgeState> state;
  TrayControl* tray = nullptr;  // owned by the shell
  bool hidden = false;          // the hidden start hid the window
};

// The first failure (settings folder, settings file, tray) ends it with that text;
// then no tray icon exists. A missing window or a failed hidden start is ignored.
Result<SetupOutcome> run_setup_step(ShellHandle& shell, const SetupServices& services,
                                    const std::vector<std::string>& arguments, TrayEvents& tray_events);

}  // namespace tovrin::app
