#pragma once

// The bridge's two clocks. The wall clock (whole seconds since the Unix epoch, 0
// before it) is what members read and what the logs say. The steady clock (whole
// seconds since some fixed moment of this boot) is what waits are measured on: the
// wall clock may be stepped back or forward at any time (a wrong hardware clock
// corrected at boot, a dual boot, a member setting it), the steady one never is, and
// it goes on counting while the computer sleeps.

#include <cstdint>

namespace tovrin {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_unix_seconds() = 0;
  // A clock that is never stepped (a test's) may leave this to follow the wall clock.
  virtual std::uint64_t steady_seconds() { return now_unix_seconds(); }
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now_unix_seconds() override;
  std::uint64_t steady_seconds() override;
};

}  // namespace tovrin
