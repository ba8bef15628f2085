/*
 * Matches page commands with the bridge's replies by number. A command is stored under a new id,
 * sent as a line, and answered when on_line reads a reply or fault with that id; a failed send or
 * a disconnect answers it with a failure envelope instead. The functions at the end read and build
 * event details.
 */
#include "app/page/bridge_link.hpp"

#include <utility>
#include <variant>

#include "app/page/command_envelope.hpp"

namespace tovrin::app {
namespace {

std::optional<std::string> string_member(const nlohmann::json& detail, const char* name) {
  if (!detail.is_object()) return std::nullopt;
  const auto found = detail.find(name);
  // A member of another type counts as absent, so a number under "startFolder" gives an empty
  // folder.
  if (found == detail.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

BridgeLink::BridgeLink(EventLoop& loop, Event event, std::ostream& diagnostics)
    : loop_(loop), event_(std::move(event)), diagnostics_(diagnostics) {}

void BridgeLink::send_command(std::string message, Answer answer) {
  if (!send_) return answer(failure_envelope(kBridgeGoneText));
  // Stored before sending, because the request line carries the id.
  const std::int64_t id = pending_.add(std::move(answer));
  auto line = request_line(id, message);
  if (!line) {
    if (auto waiting = pending_.take(id)) (*waiting)(failure_envelope(line.error()));
    return;
  }
  if (!send_(std::move(*line))) {
    if (auto waiting = pending_.take(id)) (*waiting)(failure_envelope(kBridgeGoneText));
  }
}

std::string BridgeLink::forward_command(std::string_view message) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto reply = std::make_shared<std::promise<std::string>>();
  auto answer = reply->get_future();
  loop_.post([this, reply, text = std::string(message)]() mutable {
    send_command(std::move(text), [reply](std::string envelope) { reply->set_value(std::move(envelope)); });
  });
  // Blocks until the loop has run the task, so a call from the loop's own thread would never
  // return.
  return answer.get();
}

void BridgeLink::on_line(const ChannelLine& line) {
  auto message = read_bridge_line(line);
  if (auto* reply = std::get_if<ChannelReply>(&message)) {
    if (auto waiting = pending_.take(reply->id)) (*waiting)(std::move(reply->envelope));
  } else if (auto* event = std::get_if<ChannelEvent<BridgeEvent>>(&message)) {
    if (event_) event_(event->kind, event->detail);
  } else {
    const auto& fault = std::get<ChannelFault>(message);
    if (fault.id) {
      // A fault whose id matches no waiting command falls through to the diagnostics stream.
      if (auto waiting = pending_.take(*fault.id)) return (*waiting)(failure_envelope(fault.text));
    }
    diagnostics_ << "tovrin-bridge-page: " << fault.text << std::endl;
  }
}

void BridgeLink::disconnect() {
  // Cleared first, so a command sent from within one of these answers is refused at once instead
  // of waiting.
  send_ = nullptr;
  for (auto& waiting : pending_.take_all()) waiting(failure_envelope(kBridgeGoneText));
}

std::string start_folder_of(const nlohmann::json& detail) { return string_member(detail, "startFolder").value_or(""); }

std::optional<std::string> startup_id_of(const nlohmann::json& detail) { return string_member(detail, "startupId"); }

nlohmann::ordered_json lua_file_chosen_detail(const Result<std::optional<std::string>>& chosen) {
  nlohmann::ordered_json detail;
  if (!chosen) {
    detail["error"] = chosen.error();
  } else if (*chosen) {
    detail["path"] = **chosen;
  } else {
    detail["path"] = nullptr;
  }
  return detail;
}

}  // namespace tovrin::app
