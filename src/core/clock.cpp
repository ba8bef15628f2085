/*
 * Gives the current time as whole Unix seconds, rounded down, with a time before the epoch
 * reported as 0.
 */
#include <chrono>

#include "core/services/clock.hpp"

namespace tovrin {

std::uint64_t SystemClock::now_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tovrin
