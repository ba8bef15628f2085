#include "app/page_channel_messages.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "core/json_encode.hpp"

namespace tovrin::app {
namespace {

constexpr std::string_view kMalformedCommand = "Malformed command message.";
constexpr std::string_view kMalformedReply = "Malformed command reply.";
constexpr std::string_view kMalformedEvent = "Malformed channel event.";

template <class Kind>
struct NamedEvent {
  Kind kind;
  std::string_view name;
};

// Names as the page's own events are written ("sync-now").
constexpr std::array kBridgeEvents = {
    NamedEvent<BridgeEvent>{BridgeEvent::Show, "show"},
    NamedEvent<BridgeEvent>{BridgeEvent::Hide, "hide"},
    NamedEvent<BridgeEvent>{BridgeEvent::SyncNow, "sync-now"},
    NamedEvent<BridgeEvent>{BridgeEvent::ScheduleMoved, "schedule-moved"},
    NamedEvent<BridgeEvent>{BridgeEvent::Quit, "quit"},
    NamedEvent<BridgeEvent>{BridgeEvent::Reload, "reload"},
    NamedEvent<BridgeEvent>{BridgeEvent::ChooseLuaFile, "choose-lua-file"},
};
constexpr std::array kPageHostEvents = {
    NamedEvent<PageHostEvent>{PageHostEvent::WindowShown, "window-shown"},
    NamedEvent<PageHostEvent>{PageHostEvent::WindowHidden, "window-hidden"},
    NamedEvent<PageHostEvent>{PageHostEvent::WindowMoved, "window-moved"},
    NamedEvent<PageHostEvent>{PageHostEvent::PageLoaded, "page-loaded"},
    NamedEvent<PageHostEvent>{PageHostEvent::WebProcessEnded, "web-process-ended"},
    NamedEvent<PageHostEvent>{PageHostEvent::PageActivity, "page-activity"},
    NamedEvent<PageHostEvent>{PageHostEvent::LuaFileChosen, "lua-file-chosen"},
};

template <class Kind, std::size_t N>
std::string_view name_in(const std::array<NamedEvent<Kind>, N>& table, Kind kind) {
  for (const auto& entry : table) {
    if (entry.kind == kind) return entry.name;
  }
  return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string id_prefix(std::int64_t id) { return "{\"id\":" + std::to_string(id) + ","; }

std::string any_event_line(std::string_view name, const nlohmann::ordered_json& detail) {
  nlohmann::ordered_json line;
  line["event"] = std::string(name);
  if (!detail.is_null()) line["detail"] = detail;
  return encode_json(line);
}

// An event read from a line without a number. Its name goes into the log when this
// side does not know it: shortened, and escaped as JSON so it stays one plain line.
template <class Out, class Kind, std::size_t N>
Out read_event(const std::array<NamedEvent<Kind>, N>& table, nlohmann::json& line) {
  const auto name = line.find("event");
  if (name == line.end() || !name->is_string()) return ChannelFault{std::nullopt, std::string(kMalformedEvent)};
  const auto detail = line.find("detail");
  if (detail != line.end() && !detail->is_null() && !detail->is_object()) {
    return ChannelFault{std::nullopt, std::string(kMalformedEvent)};
  }
  for (const auto& entry : table) {
    if (entry.name != name->get_ref<const std::string&>()) continue;
    return ChannelEvent<Kind>{entry.kind, detail == line.end() ? nlohmann::json() : std::move(*detail)};
  }
  std::string shown;
  append_json_string(shown, std::string_view(name->get_ref<const std::string&>()).substr(0, 64));
  return ChannelFault{std::nullopt, "Unknown channel event " + shown + "."};
}

// Whether the parsed line's own "id" is the number it starts with: a later duplicate
// key, which the parser would take, must not send the reply elsewhere.
template <class Json>
bool own_id_matches(const Json& line, std::int64_t id) {
  const auto own = line.find("id");
  return own != line.end() && own->is_number_integer() && own->template get<std::int64_t>() == id;
}

}  // namespace

std::string_view event_name(BridgeEvent event) { return name_in(kBridgeEvents, event); }
std::string_view event_name(PageHostEvent event) { return name_in(kPageHostEvents, event); }

Result<std::string> request_line(std::int64_t id, std::string_view command_message) {
  if (command_message.size() > kMaxRequestBytes) return Error{std::string(kRequestTooLargeText)};
  // A raw line break would end the line early and make the rest another message.
  if (std::memchr(command_message.data(), '\n', command_message.size()) != nullptr) {
    return Error{std::string(kMalformedCommand)};
  }
  std::size_t brace = 0;
  while (brace < command_message.size() && is_space(command_message[brace])) ++brace;
  if (brace == command_message.size() || command_message[brace] != '{') return Error{std::string(kMalformedCommand)};
  std::string line = id_prefix(id);
  line.append(command_message.substr(brace + 1));
  return line;
}

std::string reply_line(std::int64_t id, std::string_view envelope) {
  // Every envelope the bridge makes is an object with members; anything else would
  // not survive the splice, and the page still gets an answer.
  if (envelope.size() < 3 || envelope.front() != '{' || envelope[1] != '"') {
    nlohmann::ordered_json reply;
    reply["id"] = id;
    reply["ok"] = false;
    reply["error"] = std::string(kMalformedReply);
    return encode_json(reply);
  }
  std::string line = id_prefix(id);
  line.append(envelope.substr(1));
  return line;
}

std::string event_line(BridgeEvent event, const nlohmann::ordered_json& detail) {
  return any_event_line(event_name(event), detail);
}

std::string event_line(PageHostEvent event, const nlohmann::ordered_json& detail) {
  return any_event_line(event_name(event), detail);
}

FromPageHost read_page_host_line(const ChannelLine& line) {
  const auto id = leading_id(line.text);
  if (line.too_large) return ChannelFault{id, std::string(kRequestTooLargeText)};
  // The arguments may carry the website's document as the website sent it.
  if (json_nests_deeper_than(line.text, kMaxRequestDepth)) {
    return ChannelFault{id, "Malformed command message: it nests deeper than " + std::to_string(kMaxRequestDepth) +
                                " levels."};
  }
  auto parsed = nlohmann::json::parse(line.text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return ChannelFault{id, std::string(kMalformedCommand)};
  if (!id) {
    if (parsed.contains("event")) return read_event<FromPageHost>(kPageHostEvents, parsed);
    return ChannelFault{std::nullopt, std::string(kMalformedCommand)};
  }
  const auto name = parsed.find("name");
  if (!own_id_matches(parsed, *id) || name == parsed.end() || !name->is_string()) {
    return ChannelFault{id, std::string(kMalformedCommand)};
  }
  ChannelRequest request{*id, std::move(name->get_ref<std::string&>()), nullptr};
  if (const auto args = parsed.find("args"); args != parsed.end()) request.args = std::move(*args);
  return request;
}

FromBridge read_bridge_line(const ChannelLine& line) {
  const auto id = leading_id(line.text);
  if (line.too_large) return ChannelFault{id, std::string(kReplyTooLargeText)};
  if (json_nests_deeper_than(line.text, kMaxRequestDepth)) return ChannelFault{id, std::string(kMalformedReply)};
  // Ordered: the envelope goes on to the page with the value's keys as the command
  // wrote them.
  auto parsed = nlohmann::ordered_json::parse(line.text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return ChannelFault{id, std::string(kMalformedReply)};
  if (!id) {
    if (!parsed.contains("event")) return ChannelFault{std::nullopt, std::string(kMalformedReply)};
    // Events are small; the unordered form is what their readers take.
    nlohmann::json event = std::move(parsed);
    return read_event<FromBridge>(kBridgeEvents, event);
  }
  const auto ok = parsed.find("ok");
  const auto error = parsed.find("error");
  const bool well_formed = own_id_matches(parsed, *id) && ok != parsed.end() && ok->is_boolean() &&
                           (ok->get<bool>() ? parsed.contains("value") : error != parsed.end() && error->is_string());
  if (!well_formed) return ChannelFault{id, std::string(kMalformedReply)};
  parsed.erase("id");
  return ChannelReply{*id, encode_json(parsed)};
}

namespace {

// The number at the start of a line, and where the rest of the line begins (just after
// the comma, or at the closing brace).
std::optional<std::pair<std::int64_t, std::size_t>> id_and_rest(std::string_view line) {
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < line.size() && is_space(line[at])) ++at;
  };
  const auto take = [&](std::string_view word) {
    skip_space();
    if (line.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_space();
  const std::size_t number = at;
  if (at < line.size() && line[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  // JSON's integers only: no leading zero, no fraction or exponent after them.
  if (at == digits || (line[digits] == '0' && at - digits > 1)) return std::nullopt;
  std::int64_t id = 0;
  const auto [end, failure] = std::from_chars(line.data() + number, line.data() + at, id);
  if (failure != std::errc{} || end != line.data() + at) return std::nullopt;
  if (take(",")) return std::pair{id, at};
  skip_space();
  if (at < line.size() && line[at] == '}') return std::pair{id, at};
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> leading_id(std::string_view line) {
  if (auto found = id_and_rest(line)) return found->first;
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::string>> split_request_line(std::string_view line) {
  auto found = id_and_rest(line);
  if (!found) return std::nullopt;
  std::string message = "{";
  message.append(line.substr(found->second));
  return std::pair{found->first, std::move(message)};
}

}  // namespace tovrin::app
