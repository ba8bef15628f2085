#include "app/page/command_envelope.hpp"

#include <exception>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/json_encode.hpp"

namespace tovrin::app {
namespace {

// The core's reply encoder: fast for a whole SavedVariables file, and a text that is
// not valid UTF-8 still goes back (with U+FFFD) rather than throwing.
std::string dump(const nlohmann::ordered_json& envelope) { return encode_json(envelope); }

std::string success_envelope(nlohmann::ordered_json value) {
  nlohmann::ordered_json envelope;
  envelope["ok"] = true;
  envelope["value"] = std::move(value);
  return dump(envelope);
}

}  // namespace

std::string failure_envelope(std::string_view error_text) {
  nlohmann::ordered_json envelope;
  envelope["ok"] = false;
  envelope["error"] = std::string(error_text);
  return dump(envelope);
}

namespace {

// Runs a request that has been read, to its end.
std::string answer_command(CommandContext& context, const CommandRequest& request) {
  try {
    auto result = run_command(context, request.name, request.args);
    if (!result) return failure_envelope(result.error());
    return success_envelope(std::move(*result));
  } catch (const std::exception& failure) {
    // The state's lock is poisoned by now if the command held it; the page still
    // gets an answer instead of a promise that never settles.
    return failure_envelope(failure.what());
  }
}

}  // namespace

CommandAnswer answer_command_request(CommandContext& context, std::string_view request) {
  auto read = read_command_request(request);
  if (auto* fault = std::get_if<RequestFault>(&read)) return {fault->id, failure_envelope(fault->text)};
  const auto& command = std::get<CommandRequest>(read);
  return {command.id, answer_command(context, command)};
}

std::string answer_command_message(CommandContext& context, std::string_view message) {
  return answer_command_request(context, message).envelope;
}

}  // namespace tovrin::app
