#pragma once

// One command request in, one reply out. The request is a command request
// (app/command_request.hpp) as JSON text; the reply is {"ok":true,"value":...} or
// {"ok":false,"error":"..."}, which the injected script turns into its promise's
// resolve or reject. A transport that numbers its requests sends the reply back with
// the request's number in front (numbered).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/page/command_request.hpp"
#include "core/command_context.hpp"

namespace tovrin::app {

struct CommandAnswer {
  // The request's number, when it had one that could be seen.
  std::optional<std::int64_t> id;
  std::string envelope;
};

// Reads the request, runs its command and makes the reply; a request that cannot be
// read gets its fault's text.
CommandAnswer answer_command_request(CommandContext& context, std::string_view request);

// The envelope alone, for a transport that sends the reply back its own way (the
// page host's channel already knows the number from the line's start).
std::string answer_command_message(CommandContext& context, std::string_view message);

std::string failure_envelope(std::string_view error_text);

}  // namespace tovrin::app
