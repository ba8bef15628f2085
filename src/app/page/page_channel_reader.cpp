#include "app/page/page_channel_reader.hpp"

#include <algorithm>
#include <utility>

namespace tovrin::app {

std::vector<ChannelLine> ChannelReader::feed(std::string_view bytes) {
  std::vector<ChannelLine> lines;
  while (!bytes.empty()) {
    const auto line_break = bytes.find('\n');
    const auto piece = bytes.substr(0, line_break);
    if (dropping_) {
      // Whatever is left of a line reported already.
    } else if (partial_.size() + piece.size() > max_line_bytes_) {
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
