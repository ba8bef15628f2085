#pragma once

// The page host's end of the channel, as its page's commands and the bridge's events
// need it: each command is forwarded to the resident bridge as a numbered request and
// waits for the reply with its number; the bridge's events are handed on. Only the
// channel itself (a socket, a pipe pair) and what an event does to the window are the
// platform's.
//
// send_command runs on the loop's thread, as everything else does but
// forward_command, which waits for its reply on another.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_pending.hpp"
#include "app/shell/event_loop.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// What a page command gets while no bridge answers.
inline constexpr std::string_view kBridgeGoneText = "Tovrin Bridge is not running.";

class BridgeLink {
 public:
  // Hands a line to the channel; false when there is no bridge to take it (the
  // channel is gone, or the page host is ending).
  using Send = std::function<bool(std::string line)>;
  using Event = std::function<void(BridgeEvent event, const nlohmann::json& detail)>;
  // A command's envelope, on the loop.
  using Answer = std::function<void(std::string envelope)>;

  BridgeLink(EventLoop& loop, Event event, std::ostream& diagnostics);

  // The channel, once it is there; until then every command is refused.
  void connect(Send send) { send_ = std::move(send); }
  // On the loop: the request goes out, and answer runs with its reply (its envelope)
  // once it comes, or with the refusal when no bridge answers. Nothing waits for it:
  // a command that waits on the member (a file dialog) holds up no other.
  void send_command(std::string message, Answer answer);
  // On any other thread: send_command, waiting there for the answer.
  std::string forward_command(std::string_view message);
  // A line from the bridge: a reply for a waiting command, or an event.
  void on_line(const ChannelLine& line);
  // No reply can come any more (the bridge has gone, or this page host ends): every
  // waiting command is answered with kBridgeGoneText now, and later ones at once.
  void disconnect();

 private:
  EventLoop& loop_;
  Event event_;
  std::ostream& diagnostics_;
  Send send_;
  // Replies the page's commands wait for, by the number their request went with.
  PendingReplies<Answer> pending_;
};

// The detail of ChooseLuaFile: the folder the dialog opens at (empty: its own choice).
std::string start_folder_of(const nlohmann::json& detail);
// The detail of Show: the launcher's start the window completes as it maps, if any.
std::optional<std::string> startup_id_of(const nlohmann::json& detail);
// The detail of LuaFileChosen for what the dialog gave: the path, null when the member
// cancelled, or the error.
nlohmann::ordered_json lua_file_chosen_detail(const Result<std::optional<std::string>>& chosen);

}  // namespace tovrin::app
