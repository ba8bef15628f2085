/*
 * Turns Unix seconds into local calendar fields with their UTC offset, and formats those fields as
 * text. The offset is found by reading the local fields back as if they were UTC and subtracting
 * the true time. The formatters work on the resulting copy, so only the conversion touches the C
 * library's shared buffer.
 */
#include "app/background/local_time.hpp"

#include <cstdio>
#include <ctime>
#include <limits>

namespace tovrin::app {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm),
// so that the offset comes from the broken-down local time itself, the same way on
// every C library (glibc has tm_gmtoff, Windows' has not).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // With March as 0, the fraction gives the days before the month: 31 for April, 61 for May.
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years, or 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
  // so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

}  // namespace

LocalTime to_local_time(std::uint64_t unix_seconds) {
  // Clamped first, as a larger value would not fit time_t.
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max());
  const auto seconds = static_cast<std::time_t>(unix_seconds > kLatest ? kLatest : unix_seconds);
  const std::tm* parts = std::localtime(&seconds);
  if (parts == nullptr) return LocalTime{};
  LocalTime local;
  local.year = parts->tm_year + 1900;
  local.month = parts->tm_mon + 1;
  local.day = parts->tm_mday;
  local.hour = parts->tm_hour;
  local.minute = parts->tm_min;
  // A leap second shows as the last second of its minute.
  local.second = parts->tm_sec > 59 ? 59 : parts->tm_sec;
  const std::int64_t as_if_utc =
      days_from_civil(local.year, static_cast<unsigned>(local.month), static_cast<unsigned>(local.day)) * 86400 +
      local.hour * 3600 + local.minute * 60 + local.second;
  // At Unix time 0 in a zone one hour ahead, the fields read 01:00, giving 3600.
  local.utc_offset_seconds = as_if_utc - static_cast<std::int64_t>(seconds);
  return local;
}

std::string iso8601(const LocalTime& time) {
  // The sign is printed separately, so the division works on the magnitude: -12600 becomes 210
  // minutes and prints as "-03:30".
  const std::int64_t offset_minutes =
      (time.utc_offset_seconds < 0 ? -time.utc_offset_seconds : time.utc_offset_seconds) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second, time.utc_offset_seconds < 0 ? '-' : '+',
                static_cast<int>(offset_minutes / 60), static_cast<int>(offset_minutes % 60));
  return text;
}

std::string hours_and_minutes(const LocalTime& time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
  return text;
}

std::string time_of_day_or_date(std::uint64_t at_unix_seconds, std::uint64_t now_unix_seconds) {
  const LocalTime at = to_local_time(at_unix_seconds);
  const LocalTime now = to_local_time(now_unix_seconds);
  if (at.year == now.year && at.month == now.month && at.day == now.day) return hours_and_minutes(at);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d ", at.year, at.month, at.day);
  return date + hours_and_minutes(at);
}

}  // namespace tovrin::app
