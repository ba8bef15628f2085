#include <windows.h>

#include "core/services/clock.hpp"

namespace tovrin {

std::uint64_t SystemClock::steady_seconds() {
  // Milliseconds since the system started, sleep and hibernation included: a sync due
  // during the night is due on waking.
  return GetTickCount64() / 1000;
}

}  // namespace tovrin
