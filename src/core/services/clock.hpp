#pragma once

// Wall-clock time in whole seconds since the Unix epoch, 0 before it.

#include <cstdint>

namespace tovrin {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_unix_seconds() = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now_unix_seconds() override;
};

}  // namespace tovrin
