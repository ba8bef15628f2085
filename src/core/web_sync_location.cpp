#include "core/web_sync_location.hpp"

namespace tovrin {
namespace {

// Drops separators and "." components from the end, never reaching into the root:
// "/game/WTF/" and "/game/WTF/." both end in the component WTF.
std::string_view trim_end(std::string_view path, std::size_t root, const PathStyle& style) {
  while (path.size() > root) {
    const char last = path.back();
    const bool lone_dot = last == '.' && (path.size() - 1 == root || style.is_separator(path[path.size() - 2]));
    if (!style.is_separator(last) && !lone_dot) break;
    path.remove_suffix(1);
  }
  return path;
}

// A separator goes before an appended component unless the folder already ends in
// one, is empty (a relative path), or is a bare drive ("D:" + "x" names "D:x").
bool needs_separator(std::string_view folder, const PathStyle& style) {
  if (folder.empty() || style.is_separator(folder.back())) return false;
  const bool bare_drive = style.has_drive_prefixes && folder.size() == 2 && folder[1] == ':';
  return !bare_drive;
}

void append_component(std::string& path, std::string_view component, const PathStyle& style) {
  if (needs_separator(path, style)) path.push_back(style.preferred_separator);
  path.append(component);
}

}  // namespace

std::optional<std::string_view> find_game_folder(std::string_view path, const PathStyle& style) {
  const std::size_t root = style.root_length(path);
  std::string_view candidate = trim_end(path, root, style);
  while (candidate.size() > root) {
    std::size_t last_start = candidate.size();
    while (last_start > root && !style.is_separator(candidate[last_start - 1])) --last_start;
    const std::string_view last = candidate.substr(last_start);
    const std::string_view parent = trim_end(candidate.substr(0, last_start), root, style);
    if (last == "WTF") return parent;
    candidate = parent;
  }
  return std::nullopt;
}

std::optional<WebSyncDataLocation> locate_web_sync_data(std::string_view saved_variables_path, const PathStyle& style) {
  const auto game_folder = find_game_folder(saved_variables_path, style);
  if (!game_folder) return std::nullopt;

  WebSyncDataLocation location;
  location.addon_folder = std::string(*game_folder);
  for (const std::string_view component : {"Interface", "AddOns", "Quellmoor"}) {
    append_component(location.addon_folder, component, style);
  }
  location.file = location.addon_folder;
  append_component(location.file, kWebSyncDataFileName, style);
  return location;
}

}  // namespace tovrin
