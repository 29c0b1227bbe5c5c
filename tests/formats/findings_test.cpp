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

}  // namespace
}  // namespace corveld
