/*
 * Unpacks numbered web messages, decides whether their sender may run a command, and packs the
 * numbered replies. take_page_message ties the steps together: it parses first, since even a
 * refusal needs the request's id, then checks the sender.
 */
#include "app/page/page_message.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/page/command_envelope.hpp"
#include "app/page/command_request.hpp"
#include "app/page/page_origin.hpp"
#include "core/json_depth.hpp"
#include "core/json_encode.hpp"

namespace tovrin::app {

Result<PageRequest> parse_page_request(std::string_view json) {
  // The envelope itself nests one level; what it carries is a string, checked again
  // when the command handler reads it. A message too large for certain is not worth
  // parsing to refuse.
  if (request_too_large(json)) return Error{std::string(kRequestTooLargeText)};
  if (json_nests_deeper_than(json, kMaxRequestDepth)) return Error{std::string(kMalformedCommandText)};
  const auto request = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, text that is not JSON parses to a discarded value, which is no object
  // either and is refused here.
  if (!request.is_object()) return Error{std::string(kMalformedCommandText)};
  const auto id = request.find("id");
  const auto message = request.find("message");
  if (id == request.end() || !id->is_number_integer() || message == request.end() || !message->is_string()) {
    return Error{std::string(kMalformedCommandText)};
  }
  return PageRequest{id->get<std::int64_t>(), message->get<std::string>()};
}

bool page_message_allowed(std::string_view sender, std::string_view showing) {
  // The addresses are compared whole, so two that differ only after a '#' do not match.
  return is_own_page_address(sender) && sender == showing;
}

std::string refused_page_message() { return failure_envelope(kNotOwnPageText); }

PageMessageOutcome take_page_message(std::string_view sender, std::string_view showing, std::string_view json) {
  auto request = parse_page_request(json);
  if (!request) return {};
  if (page_message_allowed(sender, showing)) return {std::move(*request), std::nullopt};
  // Past this line sender equals showing, so the check above failed because the shown document is
  // not the bridge's own page.
  if (sender != showing) return {};
  return {std::nullopt, page_reply(request->id, refused_page_message())};
}

std::string page_reply(std::int64_t id, std::string_view envelope) {
  nlohmann::ordered_json reply;
  reply["id"] = id;
  reply["reply"] = std::string(envelope);
  return encode_json(reply);
}

}  // namespace tovrin::app
