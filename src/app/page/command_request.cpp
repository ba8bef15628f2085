#include "app/page/command_request.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/command_table.hpp"
#include "core/json_cursor.hpp"
#include "core/json_depth.hpp"

namespace tovrin::app {
namespace {

// Reads a text's first tokens in place, JSON's white space allowed between them.
struct Tokens {
  std::string_view text;
  std::size_t at = 0;

  void skip_space() {
    while (at < text.size() && is_json_space(text[at])) ++at;
  }
  bool take(std::string_view word) {
    skip_space();
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
};

// The number at the start of a text, and where the rest of it begins (just after the
// comma, or at the closing brace).
std::optional<std::pair<std::int64_t, std::size_t>> id_and_rest(std::string_view text) {
  Tokens tokens{text};
  std::size_t& at = tokens.at;
  const auto skip_space = [&tokens] { tokens.skip_space(); };
  const auto take = [&tokens](std::string_view word) { return tokens.take(word); };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_space();
  const std::size_t number = at;
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  // JSON's integers only: no leading zero, no fraction or exponent after them.
  if (at == digits || (text[digits] == '0' && at - digits > 1)) return std::nullopt;
  std::int64_t id = 0;
  const auto [end, failure] = std::from_chars(text.data() + number, text.data() + at, id);
  if (failure != std::errc{} || end != text.data() + at) return std::nullopt;
  if (take(",")) return std::pair{id, at};
  skip_space();
  if (at < text.size() && text[at] == '}') return std::pair{id, at};
  return std::nullopt;
}

// A number that fits the request's: JSON's integers, within 64 bits with a sign.
std::optional<std::int64_t> integer_id(const nlohmann::json& id) {
  if (id.is_number_unsigned()) {
    const auto value = id.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id.is_number_integer()) return id.get<std::int64_t>();
  return std::nullopt;
}

RequestFault malformed(std::optional<std::int64_t> id) { return {id, std::string(kMalformedCommandText)}; }

}  // namespace

std::string request_too_deep_text() {
  return "Malformed command message: it nests deeper than " + std::to_string(kMaxRequestDepth) + " levels.";
}

std::variant<CommandRequest, RequestFault> read_command_request(std::string_view text) {
  const auto front = id_and_rest(text);
  const auto leading = front ? std::optional(front->first) : std::nullopt;
  // The limit is the page's message, as it was before a transport numbered it: "{"
  // and what follows the number.
  const std::size_t message_bytes = front ? 1 + text.size() - front->second : text.size();
  // Refused before anything reads it: parsing takes many times the text's size.
  if (message_bytes > kMaxRequestBytes) return RequestFault{leading, std::string(kRequestTooLargeText)};
  // The arguments may carry the website's document as the website sent it.
  if (json_nests_deeper_than(text, kMaxRequestDepth)) return RequestFault{leading, request_too_deep_text()};
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return malformed(leading);

  std::optional<std::int64_t> id;
  if (const auto member = parsed.find("id"); member != parsed.end()) {
    id = integer_id(*member);
    if (!id) return malformed(leading);
  }
  // A later duplicate "id", which the parser would take, must not send the reply
  // elsewhere than the number the transport reads first.
  if (leading && id != leading) return malformed(leading);

  const auto name = parsed.find("cmd");
  if (name == parsed.end() || !name->is_string()) return malformed(id);
  CommandRequest request{id, std::move(name->get_ref<std::string&>()), nullptr};
  if (const auto args = parsed.find("args"); args != parsed.end()) request.args = std::move(*args);
  return request;
}

std::optional<std::int64_t> leading_id(std::string_view text) {
  if (auto found = id_and_rest(text)) return found->first;
  return std::nullopt;
}

std::optional<std::string_view> leading_command(std::string_view text) {
  const auto front = id_and_rest(text);
  if (!front) return std::nullopt;
  Tokens tokens{text, front->second};
  if (!tokens.take("\"cmd\"") || !tokens.take(":") || !tokens.take("\"")) return std::nullopt;
  std::size_t& at = tokens.at;
  const std::size_t name = at;
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (at < text.size() && plain(text[at])) ++at;
  if (at == name || at >= text.size() || text[at] != '"') return std::nullopt;
  return text.substr(name, at - name);
}

bool request_waits_for_member(std::string_view text) {
  const auto name = leading_command(text);
  return name && command_waits_for_member(*name);
}

std::string numbered(std::optional<std::int64_t> id, std::string_view object) {
  std::string text = "{\"id\":" + (id ? std::to_string(*id) : std::string("null")) + ",";
  text.reserve(text.size() + object.size());
  text.append(object.substr(1));
  return text;
}

}  // namespace tovrin::app
