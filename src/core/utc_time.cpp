#include "core/utc_time.hpp"

#include <cstdio>

namespace tovrin {

std::string utc_iso8601(std::uint64_t unix_seconds) {
  // The civil date of a day count (Howard Hinnant's days_from_civil, inverted): no
  // call into the C library's time zone state, which is not safe on every thread.
  const std::uint64_t days = unix_seconds / 86400;
  const std::uint64_t second_of_day = unix_seconds % 86400;
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t day_of_era = z - era * 146097;
  const std::uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t month_index = (5 * day_of_year + 2) / 153;
  const std::uint64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::uint64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  char text[64];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(second_of_day / 3600),
                static_cast<unsigned long long>(second_of_day / 60 % 60),
                static_cast<unsigned long long>(second_of_day % 60));
  return text;
}

}  // namespace tovrin
