// The changes block after a text report: its counts and causes, and where the
// list of causes stops.
#include "formats/change_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/baseline.h"

namespace corveld {
namespace {

// A result with one added program per cause, each bound to a library of its
// own, so that every change is a cause of its own.
ScanResult with_causes(const Baseline& baseline, std::size_t causes) {
  ScanResult result;
  result.baseline = &baseline;
  for (std::size_t i = 0; i < causes; ++i) {
    const std::string name = "$DATA.APPS.P" + std::to_string(i);
    const std::string library = "$LIB.L" + std::to_string(i) + ".LIB";
    result.changes.add({.kind = schema::ChangeKind::kAdded,
                        .name = name,
                        .libraryBefore = {},
                        .libraryAfter = library,
                        .statusBefore = {},
                        .statusAfter = "bound"});
  }
  result.changeCounts[static_cast<std::size_t>(schema::ChangeKind::kAdded)] =
      static_cast<long>(causes);
  return result;
}

TEST(ChangeLines, ShowAtMostTwentyCausesAndCountTheRest) {
  Baseline baseline;
  baseline.path = "old.jsonl";
  struct Case {
    std::size_t causes;
    std::size_t shownCauses;
    std::string last;  // the block's last line
  };
  const Case cases[] = {
      {1, 1, "  1 program:  added, $LIB.L0.LIB (bound): $DATA.APPS.P0"},
      {kShownCauses, kShownCauses, "  1 program:  added, $LIB.L19.LIB (bound): $DATA.APPS.P19"},
      {kShownCauses + 1, kShownCauses,
       "  ... and 1 more causes (--format jsonl lists every change)"},
      {kShownCauses + 5, kShownCauses,
       "  ... and 5 more causes (--format jsonl lists every change)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.causes);
    const std::vector<std::string> lines = change_lines(with_causes(baseline, c.causes));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Changes since old.jsonl: " + std::to_string(c.causes) +
                                 " added, 0 removed, 0 library changed, 0 status changed");
    const std::size_t more = c.causes > c.shownCauses ? 1 : 0;
    EXPECT_EQ(lines.size(), 1 + c.shownCauses + more);
    EXPECT_EQ(lines.back(), c.last);
  }
  // An earlier report that says when it was taken (schema 2.1 on).
  baseline.time = "2026-01-31T12:00:00Z";
  EXPECT_EQ(change_lines(with_causes(baseline, 1)).front(),
            "Changes since old.jsonl (taken 2026-01-31T12:00:00Z): 1 added, 0 removed, 0 library "
            "changed, 0 status changed");
}

}  // namespace
}  // namespace corveld
