#pragma once

// The settings folder's home on Windows: the user's roaming application-data folder,
// as the known folder RoamingAppData says (usually what %APPDATA% names). Its state
// (the sync log) stays on this machine: LocalAppData (%LOCALAPPDATA%).

#include "core/services/app_paths.hpp"

namespace tovrin {

class KnownFolderAppPaths final : public AppPaths {
 public:
  Result<std::filesystem::path> config_home() override;
  Result<std::filesystem::path> state_home() override;
};

}  // namespace tovrin
