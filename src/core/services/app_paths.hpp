#pragma once

// Where the operating system keeps a user's application settings.

#include <filesystem>

#include "core/result.hpp"

namespace tovrin {

class AppPaths {
 public:
  virtual ~AppPaths() = default;
  // The user's (roaming) configuration folder; the bridge's own folder goes inside it.
  virtual Result<std::filesystem::path> config_home() = 0;
  // The user's folder for state worth keeping but not worth roaming (logs); the
  // bridge's own folder goes inside it. Where there is none, nothing is kept there.
  virtual Result<std::filesystem::path> state_home() { return Error{"no folder for the bridge's state"}; }
};

}  // namespace tovrin
