// Fuzz target: the channel between the resident bridge and its page host, as either
// side reads it. The input is a small header and then the bytes that arrive:
//
//   byte 0        the line limit, 2 * byte (0 to 510), small enough that lines pass it
//   byte 1        how many chunk sizes follow (0 to 15)
//   that many     chunk sizes, used in turn (0: an empty read between two others)
//   the rest      the stream
//
// The promises, on every input:
// - chunking never changes the lines: the stream fed in the chosen chunks gives the
//   same lines, and the same "mid line" at its end, as the stream fed whole (but for
//   how much of a line over a limit below kHeadBytes is kept, see same_in_chunks);
// - the limit holds: each line is what a plain split at line feeds gives, but a line
//   longer than the limit, which is reported once, as too large, with its first
//   kHeadBytes bytes, and the line after it reads whole; an unfinished line at the end
//   is reported only when it is already too large;
// - both readers (read_page_host_line, read_bridge_line) take every line without
//   crashing, and a refused line carries a number exactly when it begins with one,
//   that number, with a text to answer or log it by;
// - the number the bridge reads on its loop (leading_id) is the number of the request
//   that the command thread reads whole, and a reply goes back to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page/command_request.hpp"
#include "app/page/page_channel_messages.hpp"
#include "app/page/page_channel_reader.hpp"
#include "core/json_depth.hpp"
#include "fuzz_check.hpp"

namespace {

using tovrin::app::ChannelLine;
using tovrin::app::ChannelReader;
using tovrin::fuzz::require;

struct Input {
  std::size_t limit = 0;
  std::vector<std::size_t> chunks;
  std::string_view stream;
};

Input take_input(std::string_view bytes) {
  Input input;
  const auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])); };
  if (bytes.size() < 2) {
    input.stream = bytes;
    return input;
  }
  input.limit = 2 * byte(0);
  const std::size_t count = std::min(byte(1) % 16, bytes.size() - 2);
  for (std::size_t i = 0; i < count; ++i) input.chunks.push_back(byte(2 + i));
  input.stream = bytes.substr(2 + count);
  return input;
}

std::string shown(const std::vector<ChannelLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += (line.too_large ? "[too large] " : "") + line.text + "\n";
  return text;
}

bool same(const std::vector<ChannelLine>& a, const std::vector<ChannelLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ChannelLine& x, const ChannelLine& y) {
    return x.text == y.text && x.too_large == y.too_large;
  });
}

// Read in chunks, as read whole. Under a limit shorter than the head (the channel's
// own limits never are), a line over it is reported with what had arrived when it
// passed the limit: at least one byte over the limit, a beginning of the whole head.
bool same_in_chunks(const std::vector<ChannelLine>& chunked, const std::vector<ChannelLine>& whole, std::size_t limit) {
  return std::equal(chunked.begin(), chunked.end(), whole.begin(), whole.end(),
                    [&](const ChannelLine& x, const ChannelLine& y) {
                      if (x.too_large != y.too_large) return false;
                      if (!x.too_large || limit >= ChannelReader::kHeadBytes) return x.text == y.text;
                      return x.text.size() > limit && y.text.starts_with(x.text);
                    });
}

// The lines the stream holds, by the reader's promise rather than its code.
std::vector<ChannelLine> expected_lines(std::string_view stream, std::size_t limit, bool& mid_line) {
  std::vector<ChannelLine> lines;
  mid_line = false;
  while (!stream.empty()) {
    const auto line_break = stream.find('\n');
    const auto line = stream.substr(0, line_break);
    if (line.size() > limit) {
      lines.push_back({std::string(line.substr(0, ChannelReader::kHeadBytes)), true});
    } else if (line_break != std::string_view::npos) {
      lines.push_back({std::string(line), false});
    }
    if (line_break == std::string_view::npos) {
      mid_line = true;
      break;
    }
    stream.remove_prefix(line_break + 1);
  }
  return lines;
}

std::vector<ChannelLine> feed_in_chunks(ChannelReader& reader, const Input& input) {
  std::vector<ChannelLine> lines;
  const bool all_empty = std::all_of(input.chunks.begin(), input.chunks.end(), [](std::size_t n) { return n == 0; });
  std::string_view rest = input.stream;
  for (std::size_t turn = 0; !rest.empty(); ++turn) {
    const std::size_t size = all_empty ? 1 : input.chunks[turn % input.chunks.size()];
    auto got = reader.feed(rest.substr(0, size));
    lines.insert(lines.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    rest.remove_prefix(std::min(size, rest.size()));
  }
  return lines;
}

void check_fault(const tovrin::app::ChannelFault& fault, const ChannelLine& line, std::string_view side) {
  require(!fault.text.empty(), "a refused line has a text to answer or log it by", line.text);
  require(fault.id == tovrin::app::leading_id(line.text),
          std::string(side) + ": a refused line carries the number it begins with, and only that", line.text);
}

void check_page_host_line(const ChannelLine& line) {
  const auto read = tovrin::app::read_page_host_line(line);
  const auto leading = tovrin::app::leading_id(line.text);
  if (const auto* fault = std::get_if<tovrin::app::ChannelFault>(&read)) {
    check_fault(*fault, line, "from the page host");
    if (line.too_large) {
      require(fault->text == (leading ? tovrin::kRequestTooLargeText : tovrin::app::kUnnumberedTooLargeText),
              "a line over the limit is refused as too large", line.text);
    }
    return;
  }
  require(!line.too_large, "a line over the limit is never read", line.text);
  if (const auto* request = std::get_if<tovrin::app::ChannelRequest>(&read)) {
    require(leading.has_value() && *leading == request->id, "a request's number on the loop is its number read whole",
            line.text);
    // The command thread reads the same text again, as a command request.
    const auto whole = tovrin::app::read_command_request(line.text);
    const auto* again = std::get_if<tovrin::app::CommandRequest>(&whole);
    require(again != nullptr && again->id == leading && again->name == request->name,
            "the command thread reads the request the loop numbered", line.text);
    return;
  }
  require(!leading.has_value(), "an event carries no number", line.text);
}

void check_bridge_line(const ChannelLine& line) {
  const auto read = tovrin::app::read_bridge_line(line);
  const auto leading = tovrin::app::leading_id(line.text);
  if (const auto* fault = std::get_if<tovrin::app::ChannelFault>(&read)) {
    check_fault(*fault, line, "from the bridge");
    if (line.too_large) {
      require(fault->text == (leading ? tovrin::app::kReplyTooLargeText : tovrin::app::kUnnumberedTooLargeText),
              "a line over the limit is refused as too large", line.text);
    }
    return;
  }
  require(!line.too_large, "a line over the limit is never read", line.text);
  if (const auto* reply = std::get_if<tovrin::app::ChannelReply>(&read)) {
    require(leading.has_value() && *leading == reply->id, "a reply goes to the number it begins with", line.text);
    const auto envelope = nlohmann::json::parse(reply->envelope, nullptr, /*allow_exceptions=*/false);
    require(envelope.is_object() && !envelope.contains("id"), "a reply's envelope is an object without its number",
            reply->envelope);
    const auto ok = envelope.find("ok");
    require(ok != envelope.end() && ok->is_boolean(), "a reply's envelope says whether it succeeded", reply->envelope);
    return;
  }
  require(!leading.has_value(), "an event carries no number", line.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = take_input(std::string_view(reinterpret_cast<const char*>(data), size));

  ChannelReader whole(input.limit);
  const auto lines = whole.feed(input.stream);
  bool expected_mid_line = false;
  const auto expected = expected_lines(input.stream, input.limit, expected_mid_line);
  require(same(lines, expected), "the lines are the stream split at line feeds, each over the limit cut and flagged",
          "read:\n" + shown(lines) + "expected:\n" + shown(expected));
  require(whole.mid_line() == expected_mid_line, "the reader knows whether a line is unfinished", input.stream);
  require(whole.feed({}).empty() && whole.mid_line() == expected_mid_line, "an empty read changes nothing");

  if (!input.chunks.empty()) {
    ChannelReader chunked(input.limit);
    const auto pieces = feed_in_chunks(chunked, input);
    require(same_in_chunks(pieces, lines, input.limit), "chunking never changes the lines",
            "in chunks:\n" + shown(pieces) + "whole:\n" + shown(lines));
    require(chunked.mid_line() == whole.mid_line(), "chunking never changes whether a line is unfinished");
  }

  for (const auto& line : lines) {
    check_page_host_line(line);
    check_bridge_line(line);
  }
  return 0;
}
