#pragma once

// Where Windows keeps installed programs: Program Files (x86) and Program Files on
// every fixed drive, and the install folder that each uninstall entry names
// (InstallLocation, in the machine's and the user's hive, 64- and 32-bit views).

#include "core/services/install_locations.hpp"

namespace tovrin {

class ProgramInstallLocations final : public InstallLocations {
 public:
  std::vector<InstallRoot> roots() override;
};

}  // namespace tovrin
