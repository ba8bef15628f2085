#pragma once

// The resident bridge's run, the same on every system once the system has checked
// what it needs (a display, the web runtime, the page host's program): the command
// thread, the shell, the setup step, the loop until the bridge quits, then the tray
// taken away and the command thread stopped.

#include <string>

#include "app/resident/resident_desktop.hpp"
#include "app/shell/shell.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// startup_id: the launcher's start the window completes when it first shows (empty:
// none). Returns the exit status, or the setup step's failure; the process ends at
// once instead when a command is still running as the loop ends.
ShellRun run_resident(ResidentDesktop& desktop, const ShellHooks& hooks, const std::string& startup_id);

}  // namespace tovrin::app
