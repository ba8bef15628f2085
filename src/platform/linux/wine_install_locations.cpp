/*
 * Gathers candidate game folders by first listing Wine prefixes and then naming folders inside
 * each one's drive_c. The prefixes come from the environment, from fixed places below the home and
 * data folders, and from the libraries named by each Steam home's libraryfolders.vdf. Duplicates
 * are dropped before prefixes become roots, so two paths to one prefix do not yield its folders
 * twice.
 */
#include "platform/linux/wine_install_locations.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/folder_listing.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string read_small_file(const fs::path& path) {
  std::error_code ec;
  // When the size cannot be read, file_size returns the largest uintmax_t, so that case fails the
  // 1 MiB limit too and gives empty text.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > (1u << 20)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The Wine prefixes this member's tools keep, in a fixed order.
std::vector<fs::path> wine_prefixes() {
  const fs::path home = environment("HOME");
  const std::string data_env = environment("XDG_DATA_HOME");
  const fs::path data = data_env.empty() ? home / ".local" / "share" : fs::path(data_env);
  const fs::path flatpaks = home / ".var" / "app";

  std::vector<fs::path> prefixes;
  if (const auto prefix = environment("WINEPREFIX"); !prefix.empty()) prefixes.emplace_back(prefix);
  if (!home.empty()) prefixes.push_back(home / ".wine");
  // Lutris makes one prefix per game under ~/Games.
  if (!home.empty()) {
    for (auto& game : subfolders(home / "Games")) prefixes.push_back(std::move(game));
  }
  for (const auto& bottles :
       {data / "bottles" / "bottles", flatpaks / "com.usebottles.bottles" / "data" / "bottles" / "bottles"}) {
    for (auto& bottle : subfolders(bottles)) prefixes.push_back(std::move(bottle));
  }
  // Proton keeps a prefix per game in every Steam library.
  std::vector<fs::path> libraries;
  const fs::path steam_homes[] = {home / ".steam" / "steam", data / "Steam",
                                  flatpaks / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
                                  flatpaks / "com.valvesoftware.Steam" / "data" / "Steam"};
  for (const auto& steam : steam_homes) {
    libraries.push_back(steam);
    for (auto& library : steam_library_folders(read_small_file(steam / "steamapps" / "libraryfolders.vdf"))) {
      libraries.push_back(std::move(library));
    }
  }
  for (const auto& library : libraries) {
    // Nothing checks here that pfx exists; roots() later skips a prefix without a drive_c folder.
    for (const auto& game : subfolders(library / "steamapps" / "compatdata")) prefixes.push_back(game / "pfx");
  }

  // ~/.steam/steam is usually a link to one of the others: each prefix once.
  std::vector<fs::path> unique;
  std::vector<fs::path> seen;
  for (auto& prefix : prefixes) {
    std::error_code ec;
    // The resolved path serves only for comparing. The prefix is returned as it was first spelled,
    // so the earlier source wins, and weakly_canonical accepts a path whose last parts do not
    // exist.
    auto key = fs::weakly_canonical(prefix, ec);
    if (ec) key = prefix;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    unique.push_back(std::move(prefix));
  }
  return unique;
}

}  // namespace

std::vector<fs::path> steam_library_folders(std::string_view vdf) {
  // Lines of the form:	"path"		"/mnt/games/SteamLibrary" (backslashes escaped).
  std::vector<fs::path> folders;
  std::size_t at = 0;
  while ((at = vdf.find("\"path\"", at)) != std::string_view::npos) {
    // Steps over the six characters of "path" with its quotes, so the next quote found opens the
    // value. It also guarantees progress when the line is skipped below.
    at += 6;
    const auto open = vdf.find('"', at);
    const auto line_end = vdf.find('\n', at);
    // On a last line without a line break line_end is npos, the largest value, so the comparison
    // still lets the value through.
    if (open == std::string_view::npos || open > line_end) continue;
    std::string value;
    std::size_t i = open + 1;
    for (; i < vdf.size() && vdf[i] != '"' && vdf[i] != '\n'; ++i) {
      // A backslash is dropped and the character after it taken as it is: D:\\Games in the file
      // becomes D:\Games, and an escaped quote does not end the value.
      if (vdf[i] == '\\' && i + 1 < vdf.size()) ++i;
      value += vdf[i];
    }
    // A value cut off by the line's or the text's end is dropped, as is an empty one.
    if (i < vdf.size() && vdf[i] == '"' && !value.empty()) folders.emplace_back(value);
    at = i;
  }
  return folders;
}

std::vector<InstallRoot> WineInstallLocations::roots() {
  std::vector<InstallRoot> roots;
  for (const auto& prefix : wine_prefixes()) {
    const fs::path drive = prefix / "drive_c";
    std::error_code ec;
    if (!fs::is_directory(drive, ec)) continue;
    roots.push_back({drive / "Program Files (x86)", 1});
    roots.push_back({drive / "Program Files", 1});
    roots.push_back({drive / "Games", 1});
    // Games a member put in a user folder: Desktop, Documents, Games, ...
    for (const auto& user : subfolders(drive / "users")) {
      for (auto& folder : subfolders(user)) roots.push_back({std::move(folder), 1});
    }
  }
  return roots;
}

}  // namespace tovrin
