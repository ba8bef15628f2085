#pragma once

// A command request, the one envelope every transport carries a command in: one JSON
// object
//
//   {"id":7,"cmd":"get_status","args":{...}}
//
// "id" is the request's number where a transport numbers its requests (the page
// host's channel, bridge-host's lines), put first by whoever numbers it; the page's
// own message has none, since its reply travels back by other means. "args" may be
// left out or null. Each transport adds only its framing around this text (a web
// message carries it as a string) and sends the reply back its own way.
//
// The request is read once, where its command runs: a transport that only passes it
// on looks at its number at most (leading_id), never at its arguments, which may be
// the website's whole document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tovrin::app {

// What a request that cannot be read is answered with; one over the size limit gets
// kRequestTooLargeText (core/json_depth.hpp), one nesting past the depth limit
// request_too_deep_text().
inline constexpr std::string_view kMalformedCommandText = "Malformed command message.";
std::string request_too_deep_text();

struct CommandRequest {
  std::optional<std::int64_t> id;
  std::string name;
  // Null when the request has none. Anything else that is not an object counts as no
  // arguments to the command table.
  nlohmann::json args;
};

// A request that is refused before any command runs. id is the request's number when
// it could be seen (read whole, or at the very start of the text), so that a numbered
// transport can still answer it; text is the answer.
struct RequestFault {
  std::optional<std::int64_t> id;
  std::string text;
};

// Reads a request. Refused: a text over kMaxRequestBytes without the number in front
// (unread), one nesting deeper than kMaxRequestDepth (unparsed), one that is not a
// JSON object, a number that is not an integer or is not the one the text starts
// with, and a command name ("cmd") that is missing or not a string.
std::variant<CommandRequest, RequestFault> read_command_request(std::string_view text);

// The number at the very start of a request ({"id":7,...), if it is there: all a text
// that is not read whole shows of itself.
std::optional<std::int64_t> leading_id(std::string_view text);

// The command a numbered request names right after its number ({"id":7,"cmd":"x",...),
// as the page's own script writes it, read without reading the rest: nothing when the
// name is not there, or not a plain one (letters, digits and "_").
std::optional<std::string_view> leading_command(std::string_view text);

// Whether a numbered request's command waits on the member (core's command table), as
// far as leading_command can tell; a request it cannot tell is taken as one that does
// not, and runs with the others.
bool request_waits_for_member(std::string_view text);

// object, the text of a JSON object with members ({"cmd":...} or {"ok":...}), with
// "id" put in front of them ({"id":7,"cmd":...}; null for no number): how a transport
// numbers a request or its reply without reading what it holds or writing it out again.
std::string numbered(std::optional<std::int64_t> id, std::string_view object);

}  // namespace tovrin::app
