// The changes against an earlier report, grouped by cause as they are found.
#include "formats/scan_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corveld {
namespace {

using schema::ChangeKind;

TEST(ChangeCauses, GroupTheChangesOfOneCauseLargestFirst) {
  ChangeCauses causes;
  const auto change = [&](ChangeKind kind, std::string_view name, std::string_view before,
                          std::string_view after) {
    causes.add({.kind = kind,
                .name = name,
                .libraryBefore = before,
                .libraryAfter = after,
                .statusBefore = before.empty() ? "" : "bound",
                .statusAfter = after.empty() ? "" : "bound"});
  };
  change(ChangeKind::kRemoved, "P1", "A", "");
  // The same libraries on the other side are another cause.
  change(ChangeKind::kAdded, "P2", "", "A");
  for (const char* name : {"Q1", "Q2", "Q3", "Q4", "Q5"}) {
    change(ChangeKind::kLibraryChanged, name, "A", "B");
  }
  change(ChangeKind::kAdded, "P3", "", "A");
  // Parts that would run together into one text stay apart.
  change(ChangeKind::kLibraryChanged, "R1", "AB", "");
  change(ChangeKind::kLibraryChanged, "R2", "A", "B");

  const std::vector<ChangeGroup>& groups = causes.groups();
  ASSERT_EQ(groups.size(), 4U);
  EXPECT_EQ(groups[2].count, 6);
  EXPECT_EQ(groups[2].firstNames, (std::vector<std::string>{"Q1", "Q2", "Q3"}));
  EXPECT_EQ(groups[1].firstNames, (std::vector<std::string>{"P2", "P3"}));
  const std::vector<const ChangeGroup*> order = causes.largest_first();
  ASSERT_EQ(order.size(), 4U);
  EXPECT_EQ(order[0], &groups[2]);
  EXPECT_EQ(order[1], &groups[1]);
  // Ties in the order first found.
  EXPECT_EQ(order[2], &groups[0]);
  EXPECT_EQ(order[3], &groups[3]);
}

}  // namespace
}  // namespace corveld
