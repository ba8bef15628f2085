// bridge-host: the bridge's real command table without a window, for tests and scripts.
//
//   bridge-host [--memory-services]
//
// Reads one command request a line on standard input, {"id":1,"cmd":"get_status","args":{}}
// ("id" and "args" may be left out), and answers each, in order, with one line on
// standard output: {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}.
// Starts up as the application does (settings folder from the environment, the same
// start-up failures on standard error with a failure status). With --memory-services
// the token and launch at login live in memory instead of the desktop's services.

#include <iostream>
#include <string>
#include <string_view>

#include "app/background/sync_log.hpp"
#include "app/wiring/release_feed.hpp"
#include "core/bridge_state.hpp"
#include "core/services/clock.hpp"
#include "core/settings.hpp"
#include "platform/platform_services.hpp"
#include "request_line.hpp"
#include "standard_streams.hpp"

int main(int argc, char** argv) {
  tovrin::bridge_host::use_binary_standard_streams();
  bool in_memory = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--memory-services") in_memory = true;
  }

  auto services = tovrin::make_platform_services(in_memory);
  if (!services) {
    std::cerr << "failed to run Tovrin Bridge: " << services.error() << '\n';
    return 1;
  }
  auto prepared = tovrin::prepare_settings(*services->app_paths);
  if (!prepared) {
    std::cerr << prepared.error() << '\n';
    return 1;
  }

  tovrin::SystemClock clock;
  tovrin::BridgeState state(prepared->path, prepared->settings,
                            tovrin::SyncStart{tovrin::read_moment(clock), {}, {}, {}});
  // The release feed as the application reads it (build value, then the environment).
  (void)state.locked([](tovrin::StateData& data) -> tovrin::Result<void> {
    data.release_feed = tovrin::app::release_feed_address();
    return {};
  });
  tovrin::CommandContext context{
      state, clock, *services->credentials, *services->launch_at_login, nullptr, services->install_locations.get()};
  // The diagnostics quote the log the bridge writes; this host writes none itself.
  context.system_report = services->system_report.get();
  context.sync_log = tovrin::app::SyncLog::in_state_home(*services->app_paths).file();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << tovrin::bridge_host::answer_request_line(context, line) << '\n' << std::flush;
  }
  return 0;
}
