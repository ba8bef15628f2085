#pragma once

// Splits the byte stream of the channel between the resident bridge and its page host
// into lines. Every message is one line of compact JSON, which never holds a raw line
// break, so after a bad message the reader always finds the start of the next one.
//
// Bytes are fed as they arrive, in chunks of any size. A line longer than the reader's
// limit is never held whole: it is reported once, as soon as it passes the limit, with
// its first bytes (where the writer puts the request's number, so that the receiver
// can still answer it), and the rest of it is dropped up to its line break.
//
// Only a numbered line (a request or its reply, {"id":...) may take the whole limit:
// any other (an event) is held to kMaxUnnumberedLineBytes, which is far more than any
// event needs, and refused as soon as it is known to be one and passes it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::app {

inline constexpr std::size_t kMaxUnnumberedLineBytes = 64 * 1024;

struct ChannelLine {
  // The line without its break; for a line over the limit, only its first bytes.
  std::string text;
  bool too_large = false;
};

class ChannelReader {
 public:
  // How much of a line over the limit is kept: enough for any request's number.
  static constexpr std::size_t kHeadBytes = 256;

  explicit ChannelReader(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  // The lines that bytes complete, in order, each with its break taken off.
  std::vector<ChannelLine> feed(std::string_view bytes);

  // Whether a line has begun that no break has ended yet: when the stream ends now,
  // that message is lost.
  bool mid_line() const { return !partial_.empty() || dropping_; }

 private:
  // The limit of the line under way, as far as its first bytes tell.
  std::size_t limit_of(std::string_view piece) const;

  std::size_t max_line_bytes_;
  std::string partial_;
  // Inside a line already reported as too large: its bytes go until its break.
  bool dropping_ = false;
};

}  // namespace tovrin::app
