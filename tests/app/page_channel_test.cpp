// The channel between the resident bridge and its page host: the stream cut into
// lines in any chunks, each line read as a message or refused, and the line after a
// refused one read as usual.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/command_envelope.hpp"
#include "app/page/command_request.hpp"
#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_pending.hpp"
#include "app/page/page_channel_reader.hpp"
#include "core/json_depth.hpp"

namespace tovrin::app {
namespace {

// Joins several lambdas into one visitor for std::visit by inheriting their call operators. A
// lambda with an exact type wins over a generic one taking auto, so the generic one picks up the
// remaining alternatives.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

// Up to 80 bytes are shown as they are. A longer text is named by its size, as in "<100 bytes>",
// so that a failed comparison of huge lines stays readable.
std::string brief(const std::string& text) {
  return text.size() <= 80 ? text : "<" + std::to_string(text.size()) + " bytes>";
}

// "fault 4: ..." when the line's number could be read, "fault: ..." when it could not. The tables
// below rely on that difference.
std::string describe(const ChannelFault& fault) {
  return "fault" + (fault.id ? " " + std::to_string(*fault.id) : std::string()) + ": " + fault.text;
}

// The detail is left off when null. Its keys print in sorted order, so a detail sent as x, y,
// width, height is expected back as height, width, x, y.
template <class Kind>
std::string describe(const ChannelEvent<Kind>& event) {
  return "event " + std::string(event_name(event.kind)) + (event.detail.is_null() ? "" : " " + event.detail.dump());
}

// The side that wrote the stream. It decides the line limit, the function that reads the lines and
// whether replies are awaited.
enum class From { PageHost, Bridge };

// What the receiver makes of a stream fed in the given chunks. The page host has sent
// requests 1, 2 and 3 and waits for their replies; those still waiting at the end of
// the stream are named last.
std::vector<std::string> receive(From from, const std::vector<std::string_view>& chunks) {
  ChannelReader reader(from == From::PageHost ? kMaxPageHostLineBytes : kMaxBridgeLineBytes);
  PendingReplies<std::string> pending;
  // Numbers are given out from 1, so "first" waits for reply 1 and "third" for reply 3.
  if (from == From::Bridge) {
    for (const char* waiting : {"first", "second", "third"}) pending.add(waiting);
  }
  std::vector<std::string> seen;
  for (const auto chunk : chunks) {
    // A chunk may complete no line, one or several; the reader keeps the rest for the next call.
    for (const auto& line : reader.feed(chunk)) {
      if (from == From::PageHost) {
        seen.push_back(std::visit(Overloaded{[](const ChannelRequest& r) {
                                               return "request " + std::to_string(r.id) + " " + r.name + " " +
                                                      brief(r.args.dump());
                                             },
                                             [](const auto& other) { return describe(other); }},
                                  read_page_host_line(line)));
        continue;
      }
      seen.push_back(std::visit(Overloaded{[&](const ChannelReply& r) {
                                             // Taking a reply also forgets it. A second reply 1
                                             // therefore finds nothing and is named stray, just
                                             // like a reply 9 that was never asked for.
                                             const auto waited = pending.take(r.id);
                                             if (!waited) return "stray reply " + std::to_string(r.id);
                                             return "reply " + std::to_string(r.id) + " (" + *waited + ") " +
                                                    brief(r.envelope);
                                           },
                                           [&](const ChannelFault& fault) {
                                             // The page host answers the page with the fault.
                                             if (fault.id) (void)pending.take(*fault.id);
                                             return describe(fault);
                                           },
                                           [](const auto& other) { return describe(other); }},
                                read_bridge_line(line)));
    }
  }
  // True when bytes have come since the last line break. A stream that ends in a break leaves
  // nothing unfinished.
  if (reader.mid_line()) seen.push_back("unfinished");
  for (const auto& waiting : pending.take_all()) seen.push_back("unanswered " + waiting);
  return seen;
}

// The same stream cut three ways: whole; in small chunks of an odd size; and around
// every line break (the break a chunk of its own) and inside every line's number.
std::vector<std::vector<std::string_view>> chunkings(std::string_view stream) {
  // The pieces are views into the stream, so the caller must keep its string alive while it uses
  // them.
  std::vector<std::vector<std::string_view>> ways(3);
  ways[0].push_back(stream);
  // A step of 3 cuts a 10-byte stream into 3, 3, 3 and 1. Long streams get a larger step, as
  // 3-byte pieces of a line near the limit would take far too many calls.
  const std::size_t step = stream.size() < 4096 ? 3 : 65537;
  for (std::size_t at = 0; at < stream.size(); at += step) ways[1].push_back(stream.substr(at, step));
  // Five bytes into a line is just past {"id" and before the colon, so the member that holds the
  // number arrives in two pieces.
  std::vector<std::size_t> cuts = {0, 5};
  for (std::size_t at = stream.find('\n'); at != std::string_view::npos; at = stream.find('\n', at + 1)) {
    // A break at 10 adds the cuts 10, 11 and 16: the break by itself, then five bytes into the
    // next line.
    cuts.insert(cuts.end(), {at, at + 1, at + 6});
  }
  cuts.push_back(stream.size());
  // Needed because lines can be shorter than five bytes. In "\n\nnext\n" the break at 0 adds a cut
  // at 6, beyond the next break at 1.
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // The cut five bytes into a line can lie past the end of the stream, where substr would throw.
    const std::size_t from = std::min(cuts[i], stream.size());
    const std::size_t to = std::min(cuts[i + 1], stream.size());
    // Equal cuts, such as the doubled 0 of a stream that starts with a break, would give an empty
    // chunk.
    if (to > from) ways[2].push_back(stream.substr(from, to - from));
  }
  return ways;
}

// A request line of exactly `bytes` bytes. The room is taken up by spaces between
// tokens: as valid as any other line of that length, and quick to parse.
std::string request_of_length(std::string_view head, std::size_t bytes) {
  // The head must leave room for at least the closing brace, or the subtraction below wraps
  // around. A 32-byte head and a length of 40 give 7 spaces and the brace.
  std::string line(head);
  line.append(bytes - line.size() - 1, ' ');
  line += '}';
  return line;
}

// A depth of 2 gives [[]]. Inside a request the object around it counts as one level more.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

constexpr std::size_t kLimit = kMaxPageHostLineBytes;
const std::string kTooLarge(kRequestTooLargeText);

// Lines of every length around the limit, cut into chunks three ways: a line over it
// is reported once, with its first bytes only, and the next line reads whole.
TEST(PageChannel, ALineOverTheLimitIsReportedOnceAndTheNextReadsWhole) {
  // The opening {"id":1, is 8 bytes, so the result is exactly as long as asked. The line break is
  // added separately and does not count towards the limit.
  const auto line = [](std::size_t bytes) { return "{\"id\":1," + std::string(bytes - 8, 'x'); };
  const auto whole = [](std::size_t bytes) { return "line of " + std::to_string(bytes) + " bytes"; };
  // An oversized line is kept as its first kHeadBytes bytes. They must include its very start,
  // because that is where the number stands.
  const std::string head = "too large, " + std::to_string(ChannelReader::kHeadBytes) + " bytes kept from {\"id\":1,";
  const struct {
    const char* name;
    // A function and not a string, so that a stream of many megabytes exists only while its own
    // case runs.
    std::function<std::string()> stream;
    std::vector<std::string> seen;
  } cases[] = {
      {"just under the limit", [&] { return line(kLimit - 1) + "\nnext\n"; }, {whole(kLimit - 1), "line next"}},
      {"at the limit", [&] { return line(kLimit) + "\nnext\n"; }, {whole(kLimit), "line next"}},
      {"just over it", [&] { return line(kLimit + 1) + "\nnext\n"; }, {head, "line next"}},
      {"far over it, and then just over it",
       [&] { return line(2 * kLimit) + "\n" + line(kLimit + 1) + "\nnext\n"; },
       {head, head, "line next"}},
      {"over it and never ended", [&] { return "next\n" + line(kLimit + 1); }, {"line next", head, "unfinished"}},
      {"empty lines", [] { return std::string("\n\nnext\n"); }, {"line ", "line ", "line next"}},
      {"a line the stream ends inside", [] { return std::string("next"); }, {"unfinished"}},
  };
  for (const auto& c : cases) {
    const std::string stream = c.stream();
    // The expected lines are the same for the three ways, since where a chunk ends must not change
    // what is read.
    const auto ways = chunkings(stream);
    for (std::size_t way = 0; way < ways.size(); ++way) {
      ChannelReader reader(kLimit);
      std::vector<std::string> seen;
      for (const auto chunk : ways[way]) {
        for (const auto& read : reader.feed(chunk)) {
          // The reader hands over an oversized line as soon as it passes the limit, without
          // waiting for its break. That is why the case that never ends expects the report first
          // and "unfinished" after it.
          if (read.too_large) {
            seen.push_back("too large, " + std::to_string(read.text.size()) + " bytes kept from " +
                           read.text.substr(0, 8));
          } else {
            // A line at the limit is named by its length alone, which also proves that no byte of
            // it was lost or added between chunks.
            seen.push_back(read.text.size() > 80 ? whole(read.text.size()) : "line " + read.text);
          }
        }
      }
      // Asked after the last chunk, as being inside a line is normal between chunks.
      if (reader.mid_line()) seen.push_back("unfinished");
      EXPECT_EQ(seen, c.seen) << c.name << ", cut the " << way << "th way";
    }
  }
}

// Runs whole streams through the reader, the message functions and the list of waiting requests. A
// refused line must give exactly one fault and leave the next line untouched; the number in the
// fault decides whether anyone can be answered.
TEST(PageChannel, EachLineIsReadOrRefusedAndTheNextReadsAsUsual) {
  const struct {
    const char* name;
    From from;
    // Built on demand, as some of these streams are longer than the largest line allowed.
    std::function<std::string()> stream;
    std::vector<std::string> seen;
  } cases[] = {
      {"requests and events",
       From::PageHost,
       [] {
         // Spaces around the number are accepted, and a request without "args" reads as one with
         // null. Requests and events share the stream and keep their order.
         return R"({"id":1,"cmd":"get_status","args":null})"
                "\n"
                R"({"event":"window-moved","detail":{"x":1,"y":2,"width":640,"height":480}})"
                "\n"
                R"( { "id" : 2 , "cmd":"pick_file","args":{"start":"C:\\Games"}})"
                "\n"
                R"({"id":3,"cmd":"get_token"})"
                "\n";
       },
       {"request 1 get_status null", R"(event window-moved {"height":480,"width":640,"x":1,"y":2})",
        R"(request 2 pick_file {"start":"C:\\Games"})", "request 3 get_token null"}},
      {"malformed requests, answered when their number shows",
       From::PageHost,
       [] {
         // The number counts only as the first member and as a JSON integer that fits 64 bits: 4
         // is reported with its fault, while the 10 that comes second, 011, 12.5 and
         // 9223372036854775808 are not. For depth, 127 arrays in the request's object make 128
         // levels and pass; 129 make 130 and are refused.
         return std::string("not json\n") +  //
                "\n" +                       // empty
                "[1,2]\n" +                  //
                R"({"id":4,"cmd":7})"
                "\n" +  // name not text
                R"({"id":5,"args":{}})"
                "\n" +  // no name
                R"({"id":6,"cmd":"get_status","id":60})"
                "\n" +  // a second number
                R"({"id":7,"cmd":"get_sta)"
                "\n" +  // cut short
                R"({"id":8,"cmd":")"
                "\xff"
                R"("})"
                "\n" +  // not UTF-8
                R"({"id":9,"ok":true,"value":1})"
                "\n" +  // a reply, the wrong way
                R"({"cmd":"get_status","id":10})"
                "\n" +  // number not first
                R"({"id":011,"cmd":"get_status"})"
                "\n" +  // not a JSON number
                R"({"id":12.5,"cmd":"get_status"})"
                "\n" +  //
                R"({"id":9223372036854775808,"cmd":"get_status"})"
                "\n" +  // past 64 bits
                R"({"id":13,"cmd":"echo","args":)" +
                nested(kMaxRequestDepth + 1) + "}\n" + R"({"id":14,"cmd":"echo","args":)" +
                nested(kMaxRequestDepth - 1) + "}\n" +
                R"({"id":15,"cmd":"get_status"})"
                "\n";
       },
       {"fault: Malformed command message.", "fault: Malformed command message.", "fault: Malformed command message.",
        "fault 4: Malformed command message.", "fault 5: Malformed command message.",
        "fault 6: Malformed command message.", "fault 7: Malformed command message.",
        "fault 8: Malformed command message.", "fault 9: Malformed command message.",
        "fault: Malformed command message.", "fault: Malformed command message.", "fault: Malformed command message.",
        "fault: Malformed command message.", "fault 13: Malformed command message: it nests deeper than 128 levels.",
        "request 14 echo " + brief(nlohmann::json::parse(nested(kMaxRequestDepth - 1)).dump()),
        "request 15 get_status null"}},
      {"events the bridge does not take",
       From::PageHost,
       [] {
         // An event's name is good in one direction only: "sync-now" is known when the bridge
         // sends it and unknown here. A detail, if there is one, must be an object;
         // "web-process-ended" shows that it may be left out.
         return R"({"event":"dance"})"
                "\n"
                R"({"event":"sync-now"})"
                "\n"  // the bridge's own, the wrong way
                R"({"event":"window-shown","detail":3})"
                "\n"  //
                R"({"event":7})"
                "\n"  //
                R"({"event":"web-process-ended"})"
                "\n";
       },
       {R"(fault: Unknown channel event "dance".)", R"(fault: Unknown channel event "sync-now".)",
        "fault: Malformed channel event.", "fault: Malformed channel event.", "event web-process-ended"}},
      {"a request just over the limit",
       From::PageHost,
       [] {
         // One byte over is enough to refuse the line, but its number stands in the part that is
         // kept, so the sender can still be told which request failed.
         return request_of_length(R"({"id":1,"cmd":"echo","args":null)", kLimit + 1) + "\n{\"id\":2,\"cmd\":\"x\"}\n";
       },
       {"fault 1: " + kTooLarge, "request 2 x null"}},
      {"an oversized request whose number does not show",
       From::PageHost,
       [] {
         // The same members in another order. With "cmd" first the line counts as unnumbered, so
         // it gets the text for unnumbered lines and no request is named.
         return request_of_length(R"({"cmd":"echo","id":1,"args":null)", kLimit + 100) + "\n{\"id\":2,\"cmd\":\"x\"}\n";
       },
       {"fault: " + std::string(kUnnumberedTooLargeText), "request 2 x null"}},
      // No event needs more than a little: one past the small limit is refused as soon
      // as it passes it, whichever side sends it, and the next line reads whole.
      {"an event past the small limit",
       From::PageHost,
       [] {
         // The string of sevens alone is as long as an unnumbered line may be, so the text around
         // it takes the line over.
         return R"({"event":"window-moved","detail":{"x":")" + std::string(kMaxUnnumberedLineBytes, '7') +
                "\"}}\n{\"id\":2,\"cmd\":\"x\"}\n";
       },
       {"fault: " + std::string(kUnnumberedTooLargeText), "request 2 x null"}},
      {"the bridge's event past the small limit",
       From::Bridge,
       [] {
         // An unnumbered fault answers no request, so the three that wait are still there at the
         // end.
         return R"({"event":"show","detail":{"startupId":")" + std::string(kMaxUnnumberedLineBytes, 'q') +
                "\"}}\n{\"event\":\"hide\"}\n";
       },
       {"fault: " + std::string(kUnnumberedTooLargeText), "event hide", "unanswered first", "unanswered second",
        "unanswered third"}},
      {"two oversized requests in a row",
       From::PageHost,
       [] {
         // The second line is oversized as well, so the reader must have reset fully at the break
         // to report it under its own number.
         return request_of_length(R"({"id":1,"cmd":"echo","args":null)", 2 * kLimit) + "\n" +
                request_of_length(R"({"id":2,"cmd":"echo","args":null)", kLimit + 1) + "\n{\"id\":3,\"cmd\":\"x\"}\n";
       },
       {"fault 1: " + kTooLarge, "fault 2: " + kTooLarge, "request 3 x null"}},
      {"an oversized request that never ends",
       From::PageHost,
       [] {
         // Passing the limit is enough for the fault; the missing break then leaves the reader
         // inside the line.
         return "{\"id\":1,\"cmd\":\"x\"}\n" + std::string(R"({"id":2,"cmd":"echo","args":")") +
                std::string(kLimit, 'x');
       },
       {"request 1 x null", "fault 2: " + kTooLarge, "unfinished"}},
      {"a request cut off by the end of the stream",
       From::PageHost,
       [] { return R"({"id":1,"cmd":"get_st)"; },
       {"unfinished"}},
      {"replies out of order, and replies nobody waits for",
       From::Bridge,
       [] {
         // Replies are matched by number and not by order. The envelope comes out as it was
         // written, without the number: "zone" still stands before "level", where a sorted object
         // would turn them round.
         return R"({"id":3,"ok":true,"value":{"zone":"Ashfen","level":2}})"
                "\n"
                R"({"id":1,"ok":false,"error":"No token is stored."})"
                "\n"
                R"({"id":1,"ok":true,"value":null})"
                "\n"  // answered already
                R"({"id":9,"ok":true,"value":null})"
                "\n"  // never asked
                R"({"id":2,"ok":true,"value":[]})"
                "\n";
       },
       {R"(reply 3 (third) {"ok":true,"value":{"zone":"Ashfen","level":2}})",
        R"(reply 1 (first) {"ok":false,"error":"No token is stored."})", "stray reply 1", "stray reply 9",
        R"(reply 2 (second) {"ok":true,"value":[]})"}},
      {"malformed replies and events",
       From::Bridge,
       [] {
         // The first bad reply numbered 2 already ends the wait for "second"; the later ones find
         // nobody waiting but are still reported. The line break inside a reply makes two lines of
         // it: the first half shows its number, the second half doesn't.
         return std::string(R"({"id":2,"ok":"yes","value":1})"
                            "\n"  //
                            R"({"id":2,"ok":true})"
                            "\n"  // no value
                            R"({"id":2,"ok":false,"error":7})"
                            "\n"  //
                            R"({"id":2,"ok":true,"value":1,"id":3})"
                            "\n"
                            R"({"ok":true,"value":1})"
                            "\n"  // no number
                            R"({"event":"window-shown"})"
                            "\n"  // the page host's own
                            R"({"event":"quit","detail":[1]})"
                            "\n"                             //
                            "{\"id\":2,\n\"ok\":true}\n") +  // a line break inside
                R"({"id":2,"ok":true,"value":)" +
                nested(kMaxRequestDepth + 1) + "}\n" +
                R"({"event":"choose-lua-file","detail":{"startFolder":"/games"}})"
                "\n"
                R"({"event":"show"})"
                "\n";
       },
       {"fault 2: Malformed command reply.", "fault 2: Malformed command reply.", "fault 2: Malformed command reply.",
        "fault 2: Malformed command reply.", "fault: Malformed command reply.",
        R"(fault: Unknown channel event "window-shown".)", "fault: Malformed channel event.",
        "fault 2: Malformed command reply.", "fault: Malformed command reply.", "fault 2: Malformed command reply.",
        R"(event choose-lua-file {"startFolder":"/games"})", "event show", "unanswered first", "unanswered third"}},
      {"a reply over the limit",
       From::Bridge,
       [] {
         // Here the other limit counts, the one for lines the bridge writes. The fault carries
         // number 2 and so answers "second", the next reply reaches "first", and "third" is left.
         return std::string(R"({"id":2,"ok":true,"value":")") + std::string(kMaxBridgeLineBytes, 'x') + "\"}\n" +
                R"({"id":1,"ok":true,"value":1})"
                "\n";
       },
       {"fault 2: " + std::string(kReplyTooLargeText), R"(reply 1 (first) {"ok":true,"value":1})", "unanswered third"}},
  };
  for (const auto& c : cases) {
    const std::string stream = c.stream();
    // The chunks point into stream, which therefore has to be a named variable that outlives them.
    const auto ways = chunkings(stream);
    for (std::size_t way = 0; way < ways.size(); ++way) {
      EXPECT_EQ(receive(c.from, ways[way]), c.seen) << c.name << ", cut the " << way << "th way";
    }
  }
}

// What each side writes, read back by the other.
TEST(PageChannel, WrittenLinesReadBackAsTheyWereMeant) {
  // Wraps the text as a line of normal size and reads it as the bridge would, so what one side
  // writes is judged by the other side's own reader.
  const auto read_request = [](const std::string& line) {
    return std::visit(Overloaded{[](const ChannelRequest& r) {
                                   return "request " + std::to_string(r.id) + " " + r.name + " " + brief(r.args.dump());
                                 },
                                 [](const auto& other) { return describe(other); }},
                      read_page_host_line({line, false}));
  };
  const struct {
    const char* name;
    std::string message;
    std::string seen;  // by the bridge; "refused: ..." when the page host answers itself
  } requests[] = {
      {"a command", R"({"cmd":"get_status","args":null})", "request 7 get_status null"},
      {"no arguments", R"({"cmd":"get_status"})", "request 7 get_status null"},
      {"space before it", " \t{\"cmd\":\"get_status\"}", "request 7 get_status null"},
      {"an empty object", "{}", "fault 7: Malformed command message."},
      {"no command in it", R"({"args":{}})", "fault 7: Malformed command message."},
      {"a number of its own", R"({"id":99,"cmd":"get_status"})", "fault 7: Malformed command message."},
      {"not an object", "[1]", "refused: Malformed command message."},
      {"nothing", "", "refused: Malformed command message."},
      {"a second message after a line break", "{\"cmd\":\"a\"}\n{\"id\":1,\"cmd\":\"b\"}",
       "refused: Malformed command message."},
      // Spaces between tokens fill the message: as large as any, and quick to parse.
      {"at the limit", request_of_length(R"({"cmd":"echo","args":null)", kMaxRequestBytes), "request 7 echo null"},
      {"over the limit", request_of_length(R"({"cmd":"echo","args":null)", kMaxRequestBytes + 1),
       "refused: " + kTooLarge},
  };
  for (const auto& r : requests) {
    // A message that is not an object, is too large or holds a line break is refused here, before
    // it gets a number. Other mistakes, such as a missing command, pass and come back from the
    // bridge as fault 7, so the page gets its answer either way.
    const auto line = request_line(7, r.message);
    if (!line) {
      EXPECT_EQ("refused: " + line.error(), r.seen) << r.name;
      continue;
    }
    // The number is added on top of the message, so the line limit must have room for both. The
    // case at the limit, with kMaxRequestBytes bytes of message, tests that.
    EXPECT_LE(line->size(), kMaxPageHostLineBytes) << r.name;
    // A break inside would end the line early, and the rest would be read as a message of its own.
    EXPECT_EQ(line->find('\n'), std::string::npos) << r.name;
    EXPECT_EQ(read_request(*line), r.seen) << r.name;
  }

  // A failure, a success whose keys are not in sorted order, and a text that is no envelope.
  for (const auto& envelope : {failure_envelope("The game folder was not found."),
                               std::string(R"({"ok":true,"value":{"b":1,"a":[2]}})"), std::string("not an envelope")}) {
    const auto line = reply_line(7, envelope);
    const auto read = read_bridge_line({line, false});
    // Fatal, because std::get in the lines below would throw on another alternative.
    ASSERT_TRUE(std::holds_alternative<ChannelReply>(read)) << envelope;
    EXPECT_EQ(std::get<ChannelReply>(read).id, 7);
    // An envelope passes through byte for byte. A text that is none is replaced by a failure, so
    // the request still gets a reply that can be read.
    EXPECT_EQ(std::get<ChannelReply>(read).envelope,
              envelope.front() == '{' ? envelope : failure_envelope("Malformed command reply."));
  }
}

// The bridge reads a request line as it reads any other transport's command request:
// the page's command message, with the number the line starts with.
TEST(PageChannel, ARequestLineIsThePagesCommandWithItsNumber) {
  // Prints the number in front only when there is one. A fault has a text and no number, which is
  // why the number is checked separately with leading_id.
  const auto describe_read = [](std::string_view text) {
    return std::visit(Overloaded{[](const CommandRequest& r) {
                                   return (r.id ? std::to_string(*r.id) + " " : std::string()) + r.name + " " +
                                          r.args.dump();
                                 },
                                 [](const RequestFault& f) { return "fault: " + f.text; }},
                      read_command_request(text));
  };
  const struct {
    // What the page sends, before request_line puts 42 in front of it. Text outside ASCII must
    // come through unchanged.
    std::string message;
    std::string read;  // the line, as the bridge reads it
  } messages[] = {
      {R"({"cmd":"get_status","args":{"a":[1,{"b":null}]}})", R"(42 get_status {"a":[1,{"b":null}]})"},
      {R"({"cmd":"é "})", "42 é  null"},
      {"{not json at all", "fault: Malformed command message."},
      {"{}", "fault: Malformed command message."},
      // A number of the message's own would send the reply elsewhere.
      {R"({"cmd":"x","id":3})", "fault: Malformed command message."},
      {R"({"cmd":"x","id":42})", "42 x null"},
  };
  for (const auto& m : messages) {
    const auto line = request_line(42, m.message);
    ASSERT_TRUE(line) << m.message;
    // Must hold for broken messages as well: "{not json at all" can't be parsed, yet its line
    // starts with the number, and that is what makes an answer possible.
    EXPECT_EQ(leading_id(*line), 42) << *line;
    // A message with its own number is accepted only if that number is 42 too; with 3 the line
    // would name two different requests.
    EXPECT_EQ(describe_read(*line), m.read) << *line;
  }
  // The number must be the first member and a plain JSON integer within 64 bits. The smallest
  // 64-bit value is still read, while one of twenty nines, 7.5, 07 and the text "7" give none. The
  // rest of the line is not what decides.
  const struct {
    std::string line;
    std::optional<std::int64_t> id;
  } lines[] = {
      {R"({"id":7})", 7},
      {R"( { "id" : -3 , "cmd":"a"})", -3},
      {R"({"id":-9223372036854775808,"cmd":"a"})", std::numeric_limits<std::int64_t>::min()},
      {R"({"event":"window-shown"})", std::nullopt},
      {R"({"cmd":"a","id":7})", std::nullopt},
      {R"({"id":07,"cmd":"a"})", std::nullopt},
      {R"({"id":7.5,"cmd":"a"})", std::nullopt},
      {R"({"id":99999999999999999999,"cmd":"a"})", std::nullopt},
      {R"({"id":"7","cmd":"a"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& l : lines) EXPECT_EQ(leading_id(l.line), l.id) << l.line;
}

TEST(PageChannel, EveryEventReadsBackWithItsDetail) {
  // Two members of different types, so that a detail that lost a member or changed a value would
  // show.
  const nlohmann::ordered_json detail = {{"due_in", 300}, {"reason", "retry"}};
  for (const auto event : {BridgeEvent::Show, BridgeEvent::Hide, BridgeEvent::SyncNow, BridgeEvent::Quit,
                           BridgeEvent::Reload, BridgeEvent::ChooseLuaFile}) {
    // Once without a detail and once with one, as both forms are allowed.
    for (const auto& with : {nlohmann::ordered_json(), detail}) {
      const auto read = read_bridge_line({event_line(event, with), false});
      ASSERT_TRUE(std::holds_alternative<ChannelEvent<BridgeEvent>>(read)) << event_line(event, with);
      EXPECT_EQ(std::get<ChannelEvent<BridgeEvent>>(read).kind, event);
      // The expected side is turned into a sorted object first, because the reader's detail has
      // sorted keys and the texts would otherwise depend on the order of writing.
      EXPECT_EQ(std::get<ChannelEvent<BridgeEvent>>(read).detail.dump(), nlohmann::json(with).dump());
    }
  }
  // The other direction has its own names and its own reader, so it gets its own loop.
  for (const auto event : {PageHostEvent::WindowShown, PageHostEvent::WindowHidden, PageHostEvent::WindowMoved,
                           PageHostEvent::WebProcessEnded, PageHostEvent::LuaFileChosen}) {
    const auto read = read_page_host_line({event_line(event, detail), false});
    ASSERT_TRUE(std::holds_alternative<ChannelEvent<PageHostEvent>>(read)) << event_line(event, detail);
    EXPECT_EQ(std::get<ChannelEvent<PageHostEvent>>(read).kind, event);
  }
  // Fixes the exact text: without a detail the member is left out and not written as null.
  EXPECT_EQ(event_line(BridgeEvent::SyncNow), R"({"event":"sync-now"})");
}

}  // namespace
}  // namespace tovrin::app
