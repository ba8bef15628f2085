#pragma once

// One line of bridge-host's protocol: a command request (app/command_request.hpp) in,
// one reply line out (without its line break): the command's envelope with the
// request's number in front, {"id":7,"ok":...}, null for a request without one. Any
// line at all gets exactly one reply.

#include <string>
#include <string_view>

#include "core/command_context.hpp"

namespace tovrin::bridge_host {

std::string answer_request_line(CommandContext& context, std::string_view line);

}  // namespace tovrin::bridge_host
