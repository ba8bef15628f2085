#pragma once

// Wall-clock seconds as UTC, for texts read on another computer than the one that
// wrote them (the diagnostics an officer reads), where the member's time zone would
// only mislead.

#include <cstdint>
#include <string>

namespace tovrin {

// "2026-12-14T13:05:09Z": ISO 8601, UTC, whole seconds.
std::string utc_iso8601(std::uint64_t unix_seconds);

}  // namespace tovrin
