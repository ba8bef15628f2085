#pragma once

// Commands that travel as web messages (WebView2's chrome.webview.postMessage), where
// no reply object belongs to a request: the page numbers each web message, and the
// reply carries the same number back. The command request itself
// (app/command_request.hpp) travels as text inside, to be read where its command runs.
//
//   page -> shell   {"id": 7, "message": "{\"cmd\":\"get_status\",\"args\":null}"}
//   shell -> page   {"id": 7, "reply": "{\"ok\":true,\"value\":...}"}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_depth.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// Whether a request's JSON text, in any encoding whose code units are at least one
// byte of UTF-8 each (UTF-8 itself, or UTF-16 as WebView2 hands a web message over),
// carries a command message over kMaxRequestBytes. Decided without copying or parsing
// the text, so that an oversized one costs nothing more: every character of the
// message takes at least one byte, and inside the request it is written as itself or
// as one escape ("\"", "\u00e9"), which counts once here. Beside the message a request
// holds its number and a little JSON.
template <class Unit>
bool request_too_large(std::basic_string_view<Unit> json) {
  constexpr std::size_t kBesideTheMessage = 64;
  std::size_t at_least = 0;
  for (const Unit *at = json.data(), *end = at + json.size(); at < end; ++at) {
    if (*at == Unit('\\') && end - at > 1) at += std::min<std::ptrdiff_t>(at[1] == Unit('u') ? 5 : 1, end - at - 1);
    if (++at_least > kMaxRequestBytes + kBesideTheMessage) return true;
  }
  return false;
}

struct PageRequest {
  std::int64_t id = 0;
  // The command request as the command handler takes it.
  std::string message;
};

// Reads a request; an error when the JSON is not an object with an integer id and a
// text message, or when the message is larger than kMaxRequestBytes for certain.
Result<PageRequest> parse_page_request(std::string_view json);

// The commands hand out the member's token, so a message posted to the native side
// runs one only when it comes from the bridge's own page and that page is the
// document the view shows now: sender is the address of the document that posted it,
// showing the view's address at the moment. Every system asks this of every message.
bool page_message_allowed(std::string_view sender, std::string_view showing);
inline constexpr std::string_view kNotOwnPageText = "Commands are only available to the bridge's own page.";
// The answer to a message that may not run a command, on every system.
std::string refused_page_message();

// What a web message comes to: the request to run, or the reply to post at once (the
// refusal), or neither. A malformed message has no number to answer by; a refused one
// is answered only where the answer reaches its sender, the document shown (a reply
// posted to any other would be taken for the answer to a request of its own).
struct PageMessageOutcome {
  std::optional<PageRequest> request;
  std::optional<std::string> reply;
};
PageMessageOutcome take_page_message(std::string_view sender, std::string_view showing, std::string_view json);

// The JSON of the reply to request id, carrying the command's envelope as text.
std::string page_reply(std::int64_t id, std::string_view envelope);

}  // namespace tovrin::app
