#pragma once

// Launch at login kept in memory. Tests can make each operation fail.

#include <optional>
#include <string>

#include "core/services/launch_at_login.hpp"

namespace tovrin {

class MemoryLaunchAtLogin final : public LaunchAtLogin {
 public:
  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  bool enabled = false;
  std::optional<std::string> query_failure;
  std::optional<std::string> change_failure;
};

}  // namespace tovrin
