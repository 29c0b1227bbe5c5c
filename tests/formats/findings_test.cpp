// The finding kinds, one table: the summary's counts and --fail-on's kinds
// are the schema's, and --fail-on's set holds what it was given.
#include "formats/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corveld {
namespace {

TEST(Findings, TheTableIsTheSchemasKinds) {
  const nlohmann::ordered_json published = nlohmann::ordered_json::parse(
      std::ifstream(std::string(CORVELD_SOURCE_DIR) + "/docs/report.schema.json"));
  const auto& defs = published.at("$defs");
  std::vector<std::string> kinds;
  for (const FindingKind kind : kFindingKinds) {
    kinds.emplace_back(finding_name(kind));
    EXPECT_EQ(finding_named(finding_name(kind)), kind);
  }
  std::vector<std::string> counted;
  for (const auto& [name, value] :
       defs.at("summary").at("properties").at("findings").at("properties").items()) {
    counted.push_back(name);
  }
  EXPECT_EQ(counted, kinds);
  EXPECT_EQ(defs.at("summary")
                .at("properties")
                .at("fail_on_triggered")
                .at("items")
                .at("enum")
                .get<std::vector<std::string>>(),
            kinds);
  std::vector<std::string> given = defs.at("header")
                                       .at("properties")
                                       .at("options")
                                       .at("properties")
                                       .at("fail_on")
                                       .at("items")
                                       .at("enum")
                                       .get<std::vector<std::string>>();
  std::vector<std::string> accepted = kinds;
  accepted.emplace_back(kAnyFinding);
  std::sort(given.begin(), given.end());
  std::sort(accepted.begin(), accepted.end());
  EXPECT_EQ(given, accepted);
  EXPECT_FALSE(finding_named(kAnyFinding));
  EXPECT_FALSE(finding_named("Missing"));
}

TEST(Findings, FailOnNamesWhatWasAdded) {
  FailOn failOn;
  EXPECT_TRUE(failOn.none());
  failOn.add(FindingKind::kRemoteAbsent);
  EXPECT_FALSE(failOn.none());
  for (const FindingKind kind : kFindingKinds) {
    EXPECT_EQ(failOn.names(kind), kind == FindingKind::kRemoteAbsent) << finding_name(kind);
  }
}

// A program's own finding, as the report lists it, and what --fail-on makes
// of it: new narrows the kinds of a program's own named beside it to the new
// ones, and counts all three when none is named.
TEST(Findings, NewNarrowsTheKindsOfAProgramsOwn) {
  using enum FindingKind;
  EXPECT_EQ(program_finding(ProgramStatus::kMissing, true, true), kMissing);
  EXPECT_EQ(program_finding(ProgramStatus::kMissing, true, false), std::nullopt);
  EXPECT_EQ(program_finding(ProgramStatus::kRemote, false, true), std::nullopt);
  EXPECT_EQ(program_finding(ProgramStatus::kWrongCode, true, false), kError);
  EXPECT_EQ(program_finding(ProgramStatus::kBound, true, true), std::nullopt);

  struct Case {
    std::vector<FindingKind> named;
    std::vector<FindingKind> names;      // by themselves
    std::vector<FindingKind> countsNew;  // as new
  };
  const Case cases[] = {
      {{kMissing, kEmpty}, {kMissing, kEmpty}, {kMissing, kRemote, kError}},
      {{kNew}, {kNew}, {kMissing, kRemote, kError}},
      {{kNew, kMissing, kEmpty}, {kNew, kEmpty}, {kMissing}},
      {{kRemote, kNew, kChanged}, {kNew, kChanged}, {kRemote}},
  };
  for (const Case& c : cases) {
    FailOn failOn;
    for (const FindingKind kind : c.named) failOn.add(kind);
    for (const FindingKind kind : kFindingKinds) {
      SCOPED_TRACE(finding_name(kind));
      EXPECT_EQ(failOn.names(kind),
                std::find(c.names.begin(), c.names.end(), kind) != c.names.end());
      EXPECT_EQ(failOn.counts_new(kind),
                std::find(c.countsNew.begin(), c.countsNew.end(), kind) != c.countsNew.end());
    }
  }
}

}  // namespace
}  // namespace corveld
