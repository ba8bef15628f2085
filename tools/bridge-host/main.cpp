// bridge-host: the bridge's real command table without a window, for tests and scripts.
//
//   bridge-host [--memory-services]
//
// Reads one JSON request a line on standard input, {"id":1,"cmd":"get_status","args":{}},
// and answers each, in order, with one line on standard output:
// {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}.
// Starts up as the application does (settings folder from the environment, the same
// start-up failures on standard error with a failure status). With --memory-services
// the token and launch at login live in memory instead of the desktop's services.

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/command_table.hpp"
#include "core/json_encode.hpp"
#include "core/services/clock.hpp"
#include "core/settings.hpp"
#include "platform/platform_services.hpp"

namespace {

using Json = nlohmann::ordered_json;

Json answer(tovrin::CommandContext& context, const nlohmann::json& request) {
  Json reply;
  reply["id"] = request.contains("id") ? Json(request["id"]) : Json(nullptr);
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    reply["ok"] = false;
    reply["error"] = "request has no command name";
    return reply;
  }
  const auto args = request.find("args");
  try {
    auto result = tovrin::run_command(context, cmd->get_ref<const std::string&>(),
                                      args == request.end() ? nlohmann::json() : *args);
    reply["ok"] = result.ok();
    if (result) reply["value"] = std::move(*result);
    else reply["error"] = result.error();
  } catch (const std::exception& e) {
    // The command ended abnormally; its promise still settles.
    reply["ok"] = false;
    reply["error"] = std::string("command failed: ") + e.what();
  }
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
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
  tovrin::BridgeState state(prepared->path, prepared->settings, clock.now_unix_seconds());
  tovrin::CommandContext context{state, clock, *services->credentials, *services->launch_at_login, nullptr};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    Json reply;
    if (request.is_discarded() || !request.is_object()) {
      reply["id"] = nullptr;
      reply["ok"] = false;
      reply["error"] = "request is not a JSON object";
    } else {
      reply = answer(context, request);
    }
    std::cout << tovrin::encode_json(reply) << '\n' << std::flush;
  }
  return 0;
}
