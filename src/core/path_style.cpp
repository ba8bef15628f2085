#include "core/path_style.hpp"

namespace tovrin {
namespace {

bool is_ascii_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

}  // namespace

std::size_t PathStyle::root_length(std::string_view path) const {
  std::size_t length = 0;
  if (has_drive_prefixes) {
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
      // A share: two leading separators, then the server and share names, which are
      // part of the root and never components to walk up through.
      length = 2;
      for (int name = 0; name < 2; ++name) {
        while (length < path.size() && is_separator(path[length])) ++length;
        while (length < path.size() && !is_separator(path[length])) ++length;
      }
    } else if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
      length = 2;
    }
  }
  while (length < path.size() && is_separator(path[length])) ++length;
  return length;
}

}  // namespace tovrin
