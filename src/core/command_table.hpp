#pragma once

// The commands the page can call, matched by exact name.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_context.hpp"
#include "core/result.hpp"

namespace tovrin {

// Runs one command: extracts its arguments from args (an object; anything else counts
// as missing), runs it to its end and returns its JSON result or its error text.
// A name not in the table gives "Command NAME not found".
// Record results keep their keys in order (ordered_json).
Result<nlohmann::ordered_json> run_command(CommandContext& context, std::string_view name, const nlohmann::json& args);

// Whether the command waits on the member (a dialog) for as long as the member takes:
// a transport runs it apart from the others, which go on meanwhile.
bool command_waits_for_member(std::string_view name);

}  // namespace tovrin
