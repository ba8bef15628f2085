#pragma once

// Wall-clock seconds as the member's own clock shows them, for the texts the bridge
// writes outside the page (the tray's tooltip, the sync log).

#include <cstdint>
#include <string>

namespace tovrin::app {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Local time minus UTC at that moment, daylight saving included.
  std::int64_t utc_offset_seconds = 0;
};

// In the process's time zone. Uses the C library's shared conversion: call it from
// one thread only (the bridge calls it on the event-loop thread).
LocalTime to_local_time(std::uint64_t unix_seconds);

// "2026-12-14T14:05:09+01:00": ISO 8601 with the offset ("Z" is never used, so that
// every line reads the same way).
std::string iso8601(const LocalTime& time);

// "14:05".
std::string hours_and_minutes(const LocalTime& time);

// "14:05" when at_unix_seconds falls on the same local day as now_unix_seconds,
// else "2026-12-12 14:05".
std::string time_of_day_or_date(std::uint64_t at_unix_seconds, std::uint64_t now_unix_seconds);

}  // namespace tovrin::app
