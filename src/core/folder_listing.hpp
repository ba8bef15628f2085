#pragma once

// The folders directly inside a folder, for searches that must never fail on what
// they may not read.

#include <filesystem>
#include <vector>

namespace tovrin {

// Sorted by name, links to folders included; a folder that cannot be listed has none.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);

}  // namespace tovrin
