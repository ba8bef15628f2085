/*
 * Runs one request line as a command and puts the request's number before its envelope.
 */
#include "request_line.hpp"

#include "app/page/command_envelope.hpp"

namespace tovrin::bridge_host {

std::string answer_request_line(CommandContext& context, std::string_view line) {
  const auto answer = app::answer_command_request(context, line);
  return app::numbered(answer.id, answer.envelope);
}

}  // namespace tovrin::bridge_host
