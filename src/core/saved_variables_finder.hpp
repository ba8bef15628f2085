#pragma once

// Finds the add-on's account-wide SavedVariables files by their layout alone:
// <game folder>/WTF/Account/<ACCOUNT>/SavedVariables/Quellmoor.lua, where the game
// folder is an install folder or one folder below it (an edition of the game with
// its own WTF). Nothing is recognised by the name of a game or a launcher.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_context.hpp"
#include "core/result.hpp"
#include "core/services/install_locations.hpp"

namespace tovrin {

struct FoundSavedVariables {
  std::string path;
  std::string account;
  std::string game_folder;
  std::optional<std::string> edition;  // null: WTF sits in the install folder itself
  std::uint64_t modified_unix_seconds = 0;
};

nlohmann::ordered_json to_json(std::vector<FoundSavedVariables>&& found);

// Looks below every root until the deadline, skipping what cannot be read, and
// returns what it found by then, newest first. The same file reached from two roots
// is listed once, as the first root saw it.
std::vector<FoundSavedVariables> find_saved_variables_files(const std::vector<InstallRoot>& roots,
                                                            std::chrono::steady_clock::time_point deadline);

// The roots worth a look because of the path the member set: the folder that holds
// the set game folder, so that it and its neighbours count as install folders.
std::vector<InstallRoot> remembered_install_roots(std::string_view saved_variables_path);

// The command: the system's roots, then the remembered ones; at most two seconds.
Result<std::vector<FoundSavedVariables>> find_saved_variables(CommandContext& context);

}  // namespace tovrin
