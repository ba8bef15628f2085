#include "app/command_envelope.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/json_depth.hpp"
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

std::string answer_command_message(CommandContext& context, std::string_view message) {
  // Refused before anything reads it: parsing takes many times the text's size.
  if (message.size() > kMaxRequestBytes) return failure_envelope(kRequestTooLargeText);
  // The arguments may carry the website's document as the website sent it.
  if (json_nests_deeper_than(message, kMaxRequestDepth)) {
    return failure_envelope("Malformed command message: it nests deeper than " + std::to_string(kMaxRequestDepth) +
                            " levels.");
  }
  const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return failure_envelope("Malformed command message.");
  const auto name = parsed.find("name");
  if (name == parsed.end() || !name->is_string()) return failure_envelope("Malformed command message.");
  const auto args = parsed.find("args");
  static const nlohmann::json kNoArgs;
  return answer_command(context, name->get_ref<const std::string&>(), args == parsed.end() ? kNoArgs : *args);
}

std::string answer_command(CommandContext& context, std::string_view name, const nlohmann::json& args) {
  try {
    auto result = run_command(context, name, args);
    if (!result) return failure_envelope(result.error());
    return success_envelope(std::move(*result));
  } catch (const std::exception& failure) {
    // The state's lock is poisoned by now if the command held it; the page still
    // gets an answer instead of a promise that never settles.
    return failure_envelope(failure.what());
  }
}

}  // namespace tovrin::app
