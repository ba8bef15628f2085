#include "app/page/page_channel_messages.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "core/json_cursor.hpp"
#include "core/json_encode.hpp"

namespace tovrin::app {
namespace {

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
    NamedEvent<PageHostEvent>{PageHostEvent::LuaFileChosen, "lua-file-chosen"},
};

template <class Kind, std::size_t N>
std::string_view name_in(const std::array<NamedEvent<Kind>, N>& table, Kind kind) {
  for (const auto& entry : table) {
    if (entry.kind == kind) return entry.name;
  }
  return {};
}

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
    return Error{std::string(kMalformedCommandText)};
  }
  std::size_t brace = 0;
  while (brace < command_message.size() && is_json_space(command_message[brace])) ++brace;
  if (brace == command_message.size() || command_message[brace] != '{')
    return Error{std::string(kMalformedCommandText)};
  return numbered(id, command_message.substr(brace));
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
  return numbered(id, envelope);
}

std::string event_line(BridgeEvent event, const nlohmann::ordered_json& detail) {
  return any_event_line(event_name(event), detail);
}

std::string event_line(PageHostEvent event, const nlohmann::ordered_json& detail) {
  return any_event_line(event_name(event), detail);
}

FromPageHost read_page_host_line(const ChannelLine& line) {
  const auto id = leading_id(line.text);
  if (line.too_large) return ChannelFault{id, std::string(id ? kRequestTooLargeText : kUnnumberedTooLargeText)};
  if (id) {
    auto read = read_command_request(line.text);
    if (auto* fault = std::get_if<RequestFault>(&read)) return ChannelFault{fault->id, std::move(fault->text)};
    auto& request = std::get<CommandRequest>(read);
    return ChannelRequest{*id, std::move(request.name), std::move(request.args)};
  }
  // A line that is no request either is refused in the page's own message texts.
  if (json_nests_deeper_than(line.text, kMaxRequestDepth)) return ChannelFault{std::nullopt, request_too_deep_text()};
  auto parsed = nlohmann::json::parse(line.text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object() && parsed.contains("event")) return read_event<FromPageHost>(kPageHostEvents, parsed);
  return ChannelFault{std::nullopt, std::string(kMalformedCommandText)};
}

FromBridge read_bridge_line(const ChannelLine& line) {
  const auto id = leading_id(line.text);
  if (line.too_large) return ChannelFault{id, std::string(id ? kReplyTooLargeText : kUnnumberedTooLargeText)};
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

}  // namespace tovrin::app
