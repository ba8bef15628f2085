#include "app/page/page_channel_reader.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {
namespace {

// Whether a line that begins with start may be a numbered one: it begins with {"id"
// (white space allowed where JSON allows it), or too little of it has come to tell.
bool may_be_numbered(std::string_view start) {
  constexpr std::string_view kOpening = "{\"id\"";
  std::size_t matched = 0;
  for (const char c : start) {
    if (matched == kOpening.size()) return true;
    // JSON's white space, before the brace or between it and the key.
    if ((matched == 0 || matched == 1) && (c == ' ' || c == '\t' || c == '\r')) continue;
    if (c != kOpening[matched]) return false;
    ++matched;
  }
  return true;
}

}  // namespace

std::size_t ChannelReader::limit_of(std::string_view piece) const {
  if (max_line_bytes_ <= kMaxUnnumberedLineBytes) return max_line_bytes_;
  // The first bytes are enough to tell; the rest of a long line is never looked at.
  constexpr std::size_t kTelling = 64;
  std::string start = partial_.substr(0, kTelling);
  start.append(piece.substr(0, kTelling - start.size()));
  return may_be_numbered(start) ? max_line_bytes_ : kMaxUnnumberedLineBytes;
}

std::vector<ChannelLine> ChannelReader::feed(std::string_view bytes) {
  std::vector<ChannelLine> lines;
  while (!bytes.empty()) {
    const auto line_break = bytes.find('\n');
    const auto piece = bytes.substr(0, line_break);
    if (dropping_) {
      // Whatever is left of a line reported already.
    } else if (partial_.size() + piece.size() > limit_of(piece)) {
      // Reported now rather than at its break: the sender may never send one.
      std::string head = std::exchange(partial_, {});
      head.append(piece.substr(0, kHeadBytes - std::min(kHeadBytes, head.size())));
      head.resize(std::min(head.size(), kHeadBytes));
      head.shrink_to_fit();
      lines.push_back({std::move(head), true});
      dropping_ = true;
    } else if (line_break != std::string_view::npos) {
      partial_.append(piece);
      lines.push_back({std::exchange(partial_, {}), false});
    } else {
      partial_.append(piece);
    }
    if (line_break == std::string_view::npos) break;
    dropping_ = false;
    bytes.remove_prefix(line_break + 1);
  }
  return lines;
}

}  // namespace tovrin::app
