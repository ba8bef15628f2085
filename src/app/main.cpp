// Process entry: the command line, the real services, the bridge's handlers handed
// to the desktop shell in their fixed order, the shell run, and the exit status.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/shell/command_line.hpp"
#include "app/shell/process_entry.hpp"
#include "app/shell/shell.hpp"
#include "app/shell/single_start.hpp"
#include "app/wiring/bridge_application.hpp"
#include "app/wiring/release_feed.hpp"
#include "app/wiring/setup_step.hpp"
#include "core/services/clock.hpp"
#include "platform/platform_services.hpp"

namespace {

int fail_to_run(const std::string& text) {
  std::cerr << "failed to run Tovrin Bridge: " << text << std::endl;
  tovrin::app::show_fatal_error(text);
  return EXIT_FAILURE;
}

// --version and --help: printed before anything else starts (no settings folder, no
// single start, no desktop), so they work anywhere the program can run.
int print(const std::string& text) {
  std::cout << text << std::flush;
  return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tovrin;
  app::connect_standard_streams();
  std::vector<std::string> arguments = app::process_arguments(argc, argv);
  const app::CommandLine command_line = app::read_command_line(arguments);
  if (command_line.ask == app::CommandLineAsk::PrintVersion) return print(app::version_text());
  if (command_line.ask == app::CommandLineAsk::PrintHelp) return print(app::usage_text());
  const bool hidden_start = command_line.hidden_start;

  // 1. The launch-at-login service, with the keyring and the settings folder.
  auto services = make_platform_services(/*in_memory=*/false);
  if (!services) return fail_to_run(services.error());
  SystemClock clock;
  app::BridgeApplication bridge({*services->app_paths, *services->credentials, *services->launch_at_login, clock,
                                 services->install_locations.get(), services->file_watcher.get(),
                                 services->system_report.get(), app::release_feed_address()},
                                std::move(arguments), std::cerr);

  // One bridge per session: a later start hands over to the running one and ends.
  auto single_start = app::make_single_start();
  if (auto exit_status = app::settle_single_start(
          *single_start, hidden_start, [&bridge](const std::string& startup_id) { bridge.bring_to_front(startup_id); },
          std::cerr)) {
    return *exit_status;
  }

  app::ShellHooks hooks;
  // 2. The command handler.
  hooks.command_handler = [&bridge](std::string_view message) { return bridge.answer_command(message); };
  // 3. The setup step.
  hooks.setup_step = [&bridge](app::ShellHandle& shell) { return bridge.setup(shell); };
  // 4. The window-event handler.
  hooks.window_event_handler = [&bridge](app::WindowEvent event, app::WindowControl& window) {
    bridge.on_window_event(event, window);
  };
  hooks.page_commands_busy = [&bridge](bool busy) { bridge.page_commands_busy(busy); };
  hooks.page_failed = [&bridge](const app::PageFailure& failure) { bridge.page_failed(failure); };

  // 5. The shell, with the window and its page.
  auto run = app::run_shell(app::WindowSettings{}, hooks);
  bridge.shell_ended();
  if (!run) return fail_to_run(run.error());
  if (run->setup_failure) {
    std::cerr << *run->setup_failure << std::endl;
    app::show_fatal_error(*run->setup_failure);
    return EXIT_FAILURE;
  }
  return run->exit_status;
}
