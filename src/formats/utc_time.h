// A whole document's time as its text says it: RFC 3339 in UTC, to the
// second (2026-01-31T12:00:00Z). Fed by the run's document time, never the
// clock, so that a reproducible run writes the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace corveld {

// Seconds since 1970 (UTC), 0 to 253402300799 (9999-12-31T23:59:59Z).
std::string utc_time_text(std::int64_t seconds);

}  // namespace corveld
