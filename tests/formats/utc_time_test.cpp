// A document's time as its text says it, from the run's document time alone.
#include "formats/utc_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace corveld {
namespace {

TEST(UtcTime, SecondsSince1970AsRfc3339) {
  struct Case {
    std::int64_t seconds;
    std::string_view text;
  };
  for (const Case& c : {
           Case{0, "1970-01-01T00:00:00Z"},
           Case{1700000000, "2023-11-14T22:13:20Z"},
           Case{951782400, "2000-02-29T00:00:00Z"},  // a leap day
           Case{253402300799, "9999-12-31T23:59:59Z"},
       }) {
    EXPECT_EQ(utc_time_text(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace corveld
