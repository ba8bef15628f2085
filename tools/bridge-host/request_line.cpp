#include "request_line.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/json_depth.hpp"
#include "core/json_encode.hpp"

namespace tovrin::bridge_host {
namespace {

using Json = nlohmann::ordered_json;

Json failure(Json id, std::string text) {
  Json reply;
  reply["id"] = std::move(id);
  reply["ok"] = false;
  reply["error"] = std::move(text);
  return reply;
}

Json answer(CommandContext& context, const nlohmann::json& request) {
  const auto id_member = request.find("id");
  Json id = id_member == request.end() ? Json(nullptr) : Json(*id_member);
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return failure(std::move(id), "request has no command name");

  // The arguments are handed on where they lie, never copied.
  static const nlohmann::json kNoArgs;
  const auto args = request.find("args");
  try {
    auto result = run_command(context, cmd->get_ref<const std::string&>(), args == request.end() ? kNoArgs : *args);
    if (!result) return failure(std::move(id), result.error());
    Json reply;
    reply["id"] = std::move(id);
    reply["ok"] = true;
    reply["value"] = std::move(*result);
    return reply;
  } catch (const std::exception& e) {
    // The command ended abnormally; the request is still answered.
    return failure(std::move(id), std::string("command failed: ") + e.what());
  }
}

}  // namespace

std::string answer_request_line(CommandContext& context, std::string_view line) {
  if (line.size() > kMaxRequestBytes) return encode_json(failure(nullptr, "request is larger than 64 MiB"));
  // Copying the id, and encoding it back, recurse once per level of nesting.
  if (json_nests_deeper_than(line, kMaxRequestDepth)) {
    return encode_json(failure(nullptr, "request nests deeper than " + std::to_string(kMaxRequestDepth) + " levels"));
  }
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    return encode_json(failure(nullptr, "request is not a JSON object"));
  }
  return encode_json(answer(context, request));
}

}  // namespace tovrin::bridge_host
