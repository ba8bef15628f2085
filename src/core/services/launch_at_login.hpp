#pragma once

// The per-user registration that starts the bridge, hidden, when the member signs in.

#include "core/result.hpp"

namespace tovrin {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

}  // namespace tovrin
