#pragma once

// One line of bridge-host's protocol: a JSON request in, one JSON reply line out
// (without its line break). Any line at all gets exactly one reply.

#include <string>
#include <string_view>

#include "core/command_context.hpp"

namespace tovrin::bridge_host {

std::string answer_request_line(CommandContext& context, std::string_view line);

}  // namespace tovrin::bridge_host
