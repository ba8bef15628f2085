#pragma once

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute; the same
// for $XDG_STATE_HOME and ~/.local/state.
// Read from the environment on every call, so a test can point it elsewhere.

#include "core/services/app_paths.hpp"

namespace tovrin {

class XdgAppPaths final : public AppPaths {
 public:
  Result<std::filesystem::path> config_home() override;
  Result<std::filesystem::path> state_home() override;
};

}  // namespace tovrin
