#pragma once

// One page command in, one reply out. The page sends {"name": "...", "args": {...}}
// as JSON text; the reply is {"ok":true,"value":...} or {"ok":false,"error":"..."},
// which the injected script turns into its promise's resolve or reject.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_context.hpp"

namespace tovrin::app {

std::string answer_command_message(CommandContext& context, std::string_view message);

// The same envelope for a command whose message a transport has parsed already: a
// request from the page host's channel is read once, for its number as well.
std::string answer_command(CommandContext& context, std::string_view name, const nlohmann::json& args);

std::string failure_envelope(std::string_view error_text);

}  // namespace tovrin::app
