#pragma once

// Where the add-on data file goes: the game keeps its settings, the SavedVariables
// files among them, under a folder named WTF, and its add-ons under
// Interface/AddOns beside that folder.

#include <optional>
#include <string>
#include <string_view>

#include "core/path_style.hpp"

namespace tovrin {

inline constexpr std::string_view kWebSyncDataFileName = "WebSyncBridgeData.lua";

struct WebSyncDataLocation {
  std::string addon_folder;  // <game folder>/Interface/AddOns/Quellmoor
  std::string file;          // <add-on folder>/WebSyncBridgeData.lua
};

// The folder that holds the nearest component named exactly "WTF" (with case) at or
// above the end of path, as the prefix of path that names it; nullopt when there is
// none. The path itself counts, so a path naming the WTF folder gives its parent.
std::optional<std::string_view> find_game_folder(std::string_view path, const PathStyle& style);

// The add-on folder and the data file for a SavedVariables path; nullopt when no WTF
// folder is above it. The game folder keeps the separators the path was written
// with; the appended components take the style's preferred separator.
std::optional<WebSyncDataLocation> locate_web_sync_data(std::string_view saved_variables_path, const PathStyle& style);

}  // namespace tovrin
