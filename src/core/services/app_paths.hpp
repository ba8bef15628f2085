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
};

}  // namespace tovrin
