#pragma once

// Where Windows games live on Linux: inside the prefixes of Wine and of the tools
// built on it (Lutris, Bottles, Steam's Proton, also as Flatpaks). Each prefix is
// looked into through its drive_c/Program Files*, drive_c/Games and the folders of
// drive_c/users/*. The environment is read at each call.

#include "core/services/install_locations.hpp"

namespace tovrin {

class WineInstallLocations final : public InstallLocations {
 public:
  std::vector<InstallRoot> roots() override;
};

// The library folders a Steam installation lists in steamapps/libraryfolders.vdf
// (its "path" values), for the tests.
std::vector<std::filesystem::path> steam_library_folders(std::string_view libraryfolders_vdf);

}  // namespace tovrin
