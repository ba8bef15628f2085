#pragma once

// The messages on the channel between the resident bridge and its page host, each
// one line of compact JSON:
//
//   page host -> bridge   {"id":7,"cmd":"get_status","args":null}     a page command
//   bridge -> page host   {"id":7,"ok":true,"value":{...}}              its reply
//                         {"id":7,"ok":false,"error":"..."}
//   bridge -> page host   {"event":"sync-now"}                          an event
//                         {"event":"show","detail":{...}}               with a small object
//   page host -> bridge   {"event":"window-hidden"}
//
// A request is a command request (app/command_request.hpp): the page's command message
// with a number put in front of its fields, which the bridge reads as it reads any
// other transport's request, number and all. A reply is the command's envelope with
// the same number in front, so neither is parsed and written out again on its way
// (either may be tens of MiB). The number always comes first, so that a line refused
// unread (over the limit) or unparsable can still be answered by it, and the page's
// promise settles.
//
// Nothing here throws. A line that is malformed, too large, or an event this side does
// not know reads as a ChannelFault, and the next line reads as usual.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/page/command_request.hpp"
#include "app/page/page_channel_reader.hpp"
#include "core/json_depth.hpp"
#include "core/result.hpp"

namespace tovrin::app {

// The longest line the page host sends: a command message of kMaxRequestBytes with
// its number in front.
inline constexpr std::size_t kMaxPageHostLineBytes = kMaxRequestBytes + 64;

// The longest line the resident bridge sends. A reply may carry a whole SavedVariables
// file, which the bridge reads however large it is; this is far beyond any add-on's.
inline constexpr std::size_t kMaxBridgeLineBytes = 4 * kMaxRequestBytes;
inline constexpr std::string_view kReplyTooLargeText = "Malformed command reply: it is larger than 256 MiB.";
// A line without a number over kMaxUnnumberedLineBytes (app/page/page_channel_reader.hpp).
inline constexpr std::string_view kUnnumberedTooLargeText =
    "Malformed channel message: a line without a number is larger than 64 KiB.";

// What the resident bridge tells its page host. Show may carry {"startupId":"..."}, the
// launcher's start the window completes; Reload loads the page afresh in a new web
// process; ChooseLuaFile opens the file dialog ({"startFolder":"..."}), answered by
// LuaFileChosen.
enum class BridgeEvent { Show, Hide, SyncNow, Quit, Reload, ChooseLuaFile };

// What the page host tells the resident bridge of its window and its page.
// WindowHidden: the member closed or minimized the window, which the page host hid;
// WindowMoved carries {"x","y","width","height"}; PageLoaded: a load of the page has
// ended, {"ok":true} or {"ok":false,"status":"..."} (what the engine said); a page
// that failed to load shows nothing until Reload; WebProcessEnded: the page's web
// process ended and the page shows nothing until Reload; LuaFileChosen {"path":"..."}
// (null when cancelled) or {"error":"..."}.
enum class PageHostEvent {
  WindowShown,
  WindowHidden,
  WindowMoved,
  PageLoaded,
  WebProcessEnded,
  LuaFileChosen,
};

std::string_view event_name(BridgeEvent event);
std::string_view event_name(PageHostEvent event);

struct ChannelRequest {
  std::int64_t id = 0;
  std::string name;
  // Null when the request has none.
  nlohmann::json args;
};

struct ChannelReply {
  std::int64_t id = 0;
  // {"ok":true,"value":...} or {"ok":false,"error":"..."}, as the page takes it.
  std::string envelope;
};

template <class Kind>
struct ChannelEvent {
  Kind kind{};
  // An object, or null when the event carries none.
  nlohmann::json detail;
};

// A line that was refused. With an id, the line was a request or a reply whose number
// could be seen, and text is the answer it is owed; without one, it can only be logged.
struct ChannelFault {
  std::optional<std::int64_t> id;
  std::string text;
};

using FromPageHost = std::variant<ChannelRequest, ChannelEvent<PageHostEvent>, ChannelFault>;
using FromBridge = std::variant<ChannelReply, ChannelEvent<BridgeEvent>, ChannelFault>;

// The request line for the page's command message. An error, for the page at once,
// when the message is larger than kMaxRequestBytes (kRequestTooLargeText) or is not
// the text of a JSON object on one line; whether the object holds a command is for
// the bridge to say, in the reply.
Result<std::string> request_line(std::int64_t id, std::string_view command_message);

// The reply line carrying a command's envelope, as answer_command or failure_envelope
// made it.
std::string reply_line(std::int64_t id, std::string_view envelope);

// An event's line; detail, when not null, is an object.
std::string event_line(BridgeEvent event, const nlohmann::ordered_json& detail = nullptr);
std::string event_line(PageHostEvent event, const nlohmann::ordered_json& detail = nullptr);

// What a line from the page host says, read whole. A request is read as
// read_command_request reads it, and a refused one's fault carries its texts. (The
// resident bridge itself reads only a request's number on the loop, with leading_id,
// and the request whole on the command thread.)
FromPageHost read_page_host_line(const ChannelLine& line);

// What a line from the resident bridge says, as the page host reads it.
FromBridge read_bridge_line(const ChannelLine& line);

}  // namespace tovrin::app
