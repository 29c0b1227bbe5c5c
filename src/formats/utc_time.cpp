/*
 * Turns seconds since 1970 into RFC 3339 UTC text by splitting them into a calendar day and the
 * time within that day, then printing both.
 */
#include "formats/utc_time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace corveld {

std::string utc_time_text(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  std::array<char, 32> text{};
  const int length = std::snprintf(
      text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  // snprintf gives a negative count on failure, which yields an empty string.
  return {text.data(), static_cast<std::size_t>(std::max(length, 0))};
}

}  // namespace corveld
