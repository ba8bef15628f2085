#pragma once

// Commands that travel as web messages (WebView2's chrome.webview.postMessage), where
// no reply object belongs to a request: the page numbers each request, and the reply
// carries the same number back.
//
//   page -> shell   {"id": 7, "message": "{\"name\":\"get_status\",\"args\":null}"}
//   shell -> page   {"id": 7, "reply": "{\"ok\":true,\"value\":...}"}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin::app {

struct PageRequest {
  std::int64_t id = 0;
  // The command message as the command handler takes it.
  std::string message;
};

// Reads a request; an error when the JSON is not an object with an integer id and a
// text message.
Result<PageRequest> parse_page_request(std::string_view json);

// The request a web message carries when the document that sent it (source, its
// address) is the bridge's own page; nothing for any other sender or a malformed
// message, which then runs no command and gets no answer.
std::optional<PageRequest> accept_page_message(std::string_view source, std::string_view json);

// The JSON of the reply to request id, carrying the command's envelope as text.
std::string page_reply(std::int64_t id, std::string_view envelope);

}  // namespace tovrin::app
