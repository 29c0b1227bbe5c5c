// The summary record's findings: every kind counted, and the kinds that
// --fail-on named and the run found.
#include "formats/summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corveld {
namespace {

nlohmann::json summary_of(const ScanResult& result) {
  std::string text;
  json::Writer out(text);
  write_summary(out, result);
  return nlohmann::json::parse(text);
}

void found(ScanResult& result, FindingKind kind, long count) {
  result.findings.add(kind, count);
}

TEST(Summary, FailOnTriggeredListsTheNamedKindsThatWereFound) {
  ScanResult result;
  result.run.options.failOn.add(FindingKind::kMissing);  // named, found
  result.run.options.failOn.add(FindingKind::kRemote);   // named, not found
  result.run.options.failOn.add(FindingKind::kEmpty);    // named, found
  found(result, FindingKind::kMissing, 2);
  found(result, FindingKind::kError, 1);  // found, not named
  found(result, FindingKind::kEmpty, 1);
  const nlohmann::json summary = summary_of(result);
  EXPECT_EQ(summary.at("fail_on_triggered"), nlohmann::json({"missing", "empty"}));
  EXPECT_EQ(summary.at("findings"), nlohmann::json::parse(R"({"missing": 2, "remote": 0,
      "error": 1, "changed": 0, "empty": 1, "remote_absent": 0, "new": 0})"));

  // Named beside new, missing counts only when new.
  result.run.options.failOn.add(FindingKind::kNew);
  EXPECT_EQ(summary_of(result).at("fail_on_triggered"), nlohmann::json({"empty"}));
  found(result, FindingKind::kNew, 1);
  EXPECT_EQ(summary_of(result).at("fail_on_triggered"), nlohmann::json({"empty", "new"}));

  result.run.options.failOn = {};
  EXPECT_EQ(summary_of(result).at("fail_on_triggered"), nlohmann::json::array());
}

}  // namespace
}  // namespace corveld
