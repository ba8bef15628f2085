#include <time.h>

#include "core/services/clock.hpp"

namespace tovrin {

std::uint64_t SystemClock::steady_seconds() {
  // CLOCK_BOOTTIME, unlike CLOCK_MONOTONIC (std::chrono::steady_clock), counts the
  // time the computer slept: a sync due during the night is due on waking.
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace tovrin
