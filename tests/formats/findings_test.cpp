// The finding kinds, one table: the summary's counts and --fail-on's kinds
// are the schema's, and --fail-on's set holds what it was given. What each
// program adds to the counts, and which counts end the run with status 3.
#include "formats/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "formats/baseline.h"
#include "formats/scan_result.h"

namespace corveld {
namespace {

// Checks the finding kinds against the published report schema, then the behaviour of FailOn,
// program_finding, count_program_findings and triggered_findings. The schema's summary counts and
// fail_on_triggered enum must match kFindingKinds name for name and in order. The words --fail-on
// accepts need only match as a set, with kAnyFinding added. Each case starts its own
// FindingCounts, and kinds are added to a FailOn before names, counts_new or any_named_by is
// asked. count_program_findings is given a ProgramView, an optional LibraryEntry, the FailOn and
// an optional earlier record, and fills the counts passed to it.
TEST(Findings, TheTableIsTheSchemasKinds) {
  const nlohmann::ordered_json published = nlohmann::ordered_json::parse(
      std::ifstream(std::string(CORVELD_SOURCE_DIR) + "/docs/report.schema.json"));
  const auto& defs = published.at("$defs");
  std::vector<std::string> kinds;
  for (const FindingKind kind : kFindingKinds) {
    kinds.emplace_back(finding_name(kind));
    // Each name must map back to its own kind, so names are distinct and finding_named undoes
    // finding_name.
    EXPECT_EQ(finding_named(finding_name(kind)), kind);
  }
  std::vector<std::string> counted;
  for (const auto& [name, value] :
       defs.at("summary").at("properties").at("findings").at("properties").items()) {
    counted.push_back(name);
  }
  // These are compared as ordered vectors, and ordered_json keeps the schema's property order, so
  // the summary must list its counts in kFindingKinds order.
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
  // The fail_on enum may list its words in any order, so both sides are sorted before comparing;
  // accepted is the kinds plus kAnyFinding.
  std::vector<std::string> accepted = kinds;
  accepted.emplace_back(kAnyFinding);
  std::sort(given.begin(), given.end());
  std::sort(accepted.begin(), accepted.end());
  EXPECT_EQ(given, accepted);
  // kAnyFinding is accepted by --fail-on without being a kind, and lookup goes by exact spelling,
  // so "Missing" finds nothing.
  EXPECT_FALSE(finding_named(kAnyFinding));
  EXPECT_FALSE(finding_named("Missing"));
}

TEST(Findings, FailOnNamesWhatWasAdded) {
  FailOn failOn;
  // A new FailOn names nothing until add is called.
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
  // For missing, either flag set false drops the finding, and remote with the first flag false has
  // none. Wrong code is reported as kError even with the second flag false, and a bound program
  // has no finding.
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
  // In row three, new is named with missing and empty. Empty stays named by itself, but missing
  // leaves names and only counts_new reports it, so only a new missing program counts. The first
  // two rows show counts_new gives all three own kinds when none of them is named.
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

// The counts as a map of the kinds found, for messages that name them.
std::map<std::string_view, long> found_in(const FindingCounts& counts) {
  // Only kinds with a count above zero go in, so an expected empty map means nothing was found.
  // Keys are names, so a failed comparison prints readable kinds.
  std::map<std::string_view, long> found;
  for (const FindingKind kind : kFindingKinds) {
    if (counts.of(kind) > 0) found[finding_name(kind)] = counts.of(kind);
  }
  return found;
}

TEST(Findings, AProgramCountsWhatTheReportListsOfIt) {
  struct Case {
    const char* label;
    ProgramStatus status;
    bool listed;
    std::optional<bool> libMatches;  // none without LIB
    std::optional<RemoteStatus> remote;
    bool changed;
    std::map<std::string_view, long> found;
  };
  // libMatches false drops missing, remote and remote_absent but not error. remote_absent needs
  // the library's remote status to be kAbsent; kNodeNotInImage, or no lookup at all, counts only
  // remote.
  const Case cases[] = {
      {"bound", ProgramStatus::kBound, true, {}, {}, false, {}},
      {"missing", ProgramStatus::kMissing, true, {}, {}, false, {{"missing", 1}}},
      {"missing, passed LIB", ProgramStatus::kMissing, true, true, {}, false, {{"missing", 1}}},
      {"missing, failed LIB", ProgramStatus::kMissing, true, false, {}, false, {}},
      {"missing, not listed", ProgramStatus::kMissing, false, {}, {}, false, {}},
      {"remote", ProgramStatus::kRemote, true, {}, RemoteStatus::kPresent, false, {{"remote", 1}}},
      {"remote, not looked up", ProgramStatus::kRemote, true, {}, {}, false, {{"remote", 1}}},
      {"remote, absent there",
       ProgramStatus::kRemote,
       true,
       {},
       RemoteStatus::kAbsent,
       false,
       {{"remote", 1}, {"remote_absent", 1}}},
      {"remote, absent, failed LIB",
       ProgramStatus::kRemote,
       true,
       false,
       RemoteStatus::kAbsent,
       false,
       {}},
      {"remote, node not in the image",
       ProgramStatus::kRemote,
       true,
       {},
       RemoteStatus::kNodeNotInImage,
       false,
       {{"remote", 1}}},
      // A file that could not be inspected is listed whatever LIB says.
      {"error", ProgramStatus::kError, true, false, {}, false, {{"error", 1}}},
      {"wrong code", ProgramStatus::kWrongCode, true, {}, {}, false, {{"error", 1}}},
      {"error, not listed", ProgramStatus::kError, false, {}, {}, false, {}},
      {"no library", ProgramStatus::kNoLibrary, true, {}, {}, false, {}},
      {"not executable", ProgramStatus::kNotExecutable, true, {}, {}, false, {}},
      // A change counts whether the program is listed or not.
      {"changed, not listed", ProgramStatus::kBound, false, {}, {}, true, {{"changed", 1}}},
      {"changed and missing",
       ProgramStatus::kMissing,
       true,
       {},
       {},
       true,
       {{"changed", 1}, {"missing", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramView program;
    program.status = c.status;
    program.listed = c.listed;
    program.libMatches = c.libMatches;
    if (c.changed) program.change = schema::ChangeKind::kLibraryChanged;
    LibraryEntry library;
    library.remoteStatus = c.remote;
    FindingCounts counts;
    // An empty FailOn and no earlier record, so nothing can count as new.
    count_program_findings(program, &library, FailOn{}, std::nullopt, counts);
    EXPECT_EQ(found_in(counts), c.found);
    FindingCounts withoutLibrary;
    // With no library entry there is no remote status to read, so remote_absent stays zero in
    // every case.
    count_program_findings(program, nullptr, FailOn{}, std::nullopt, withoutLibrary);
    EXPECT_EQ(withoutLibrary.of(FindingKind::kRemoteAbsent), 0);
  }
}

TEST(Findings, OnlyTheKindsFailOnNamesThatWereFoundTrigger) {
  // Found here: 2 missing, 1 error, 1 empty; remote and changed stay 0.
  FindingCounts counts;
  counts.add(FindingKind::kMissing, 2);
  counts.add(FindingKind::kError);
  counts.add(FindingKind::kEmpty);
  struct Case {
    std::vector<FindingKind> named;
    std::string triggered;  // as status 3 gives its reason; empty: no status 3
  };
  // Only named kinds with a nonzero count appear. In the last row remote is named but not found,
  // so it is dropped, and the reason gives missing before empty rather than the order they were
  // named in.
  const Case cases[] = {
      {{}, ""},
      {{FindingKind::kRemote, FindingKind::kChanged}, ""},
      {{FindingKind::kError}, "1 error"},
      {{FindingKind::kEmpty, FindingKind::kRemote, FindingKind::kMissing}, "2 missing, 1 empty"},
  };
  for (const Case& c : cases) {
    FailOn failOn;
    for (const FindingKind kind : c.named) failOn.add(kind);
    EXPECT_EQ(triggered_findings(counts, failOn), c.triggered);
    EXPECT_EQ(counts.any_named_by(failOn), !c.triggered.empty()) << c.triggered;
  }
}

// With --compare, a program's finding is new when its record in the earlier
// report did not have it (or there was none); a repair is never new.
TEST(Findings, AProgramsFindingIsNewWhenItsEarlierRecordDidNotHaveIt) {
  BaselineProgram wasMissing;
  wasMissing.status = "missing";
  BaselineProgram wasBound;
  wasBound.status = "bound";
  BaselineProgram wasMissingUnlisted;
  wasMissingUnlisted.status = "missing";
  wasMissingUnlisted.listed = false;
  struct Case {
    const char* label;
    ProgramStatus status;
    // nullopt stands for no --compare, nullptr for a program the earlier report lacked, and a
    // pointer for its earlier record.
    std::optional<const BaselineProgram*> earlier;
    long added;  // new findings
  };
  // An earlier record counts only if it had the same finding and was listed. So
  // missing-but-unlisted before, or error now where missing was, are new; bound now has no
  // finding, so a repair adds nothing.
  const Case cases[] = {
      {"no --compare", ProgramStatus::kMissing, std::nullopt, 0},
      {"added since", ProgramStatus::kMissing, nullptr, 1},
      {"missing before", ProgramStatus::kMissing, &wasMissing, 0},
      {"bound before", ProgramStatus::kMissing, &wasBound, 1},
      {"missing but not listed before", ProgramStatus::kMissing, &wasMissingUnlisted, 1},
      {"missing before, another finding now", ProgramStatus::kError, &wasMissing, 1},
      {"repaired", ProgramStatus::kBound, &wasMissing, 0},
  };
  // Only new is named, so any_named_by is true exactly when a new finding was counted.
  FailOn failOn;
  failOn.add(FindingKind::kNew);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramView program;
    program.status = c.status;
    program.listed = true;
    FindingCounts counts;
    count_program_findings(program, nullptr, failOn, c.earlier, counts);
    EXPECT_EQ(counts.of(FindingKind::kNew), c.added);
    EXPECT_EQ(counts.any_named_by(failOn), c.added > 0);
  }
  // new narrowed to remote: a new missing library is not counted new.
  FailOn remoteOnly = failOn;
  // Naming remote beside new narrows new to remote findings. A missing program that was bound
  // before still counts as missing but not as new, and missing itself is not named.
  remoteOnly.add(FindingKind::kRemote);
  ProgramView missing;
  missing.status = ProgramStatus::kMissing;
  missing.listed = true;
  FindingCounts counts;
  count_program_findings(missing, nullptr, remoteOnly, &wasBound, counts);
  EXPECT_EQ(counts.of(FindingKind::kNew), 0);
  EXPECT_EQ(counts.of(FindingKind::kMissing), 1);
  EXPECT_FALSE(counts.any_named_by(remoteOnly));
}

}  // namespace
}  // namespace corveld
