#include "app/resident/resident_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/page/command_request.hpp"
#include "app/page/page_commands.hpp"
#include "app/resident/resident_shell.hpp"

namespace tovrin::app {

ShellRun run_resident(ResidentDesktop& desktop, const ShellHooks& hooks, const std::string& startup_id) {
  // The file dialog's command waits on the member: apart from the rest, which go on.
  PageCommands commands(hooks.command_handler, desktop.event_loop(), hooks.page_commands_busy,
                        request_waits_for_member);
  ResidentShell shell(desktop, commands, hooks, std::cerr);
  if (!startup_id.empty()) shell.startup_to_complete(startup_id);

  // Before the loop runs, so no command of the page can arrive ahead of it.
  if (auto setup = hooks.setup_step(shell); !setup) return ShellRun{EXIT_FAILURE, setup.error()};
  shell.setup_done();
  desktop.run_loop();
  desktop.remove_tray();
  const int exit_status = shell.exit_status();
  if (!commands.stop()) {
    // A command is still running and may never return (a keyring waiting on its
    // password prompt, say). What it writes is replaced whole or not at all, and
    // nothing is saved on the way out, so the process ends now instead of waiting; the
    // page host ends with it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exit_status);
  }
  return ShellRun{exit_status, std::nullopt};
}

}  // namespace tovrin::app
