// The scan against an earlier report: what changed for each program found
// again, which programs are gone, and which libraries' status is new.
#include "formats/comparison.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corveld {
namespace {

using schema::ChangeKind;

// An earlier report with the given programs, in that order.
Baseline baseline_of(std::vector<std::pair<std::string, BaselineProgram>> programs) {
  // The file template matches the first case of the template test, which compares equal only
  // because of this value; libTemplate is left as constructed, and that test sets it per case.
  Baseline baseline;
  baseline.fileTemplate = "\\N.$*.*.*";
  // Programs are added in the order given, and the removed-programs test depends on this: it
  // expects C before B, not sorted by name.
  for (const auto& [name, program] : programs) baseline.add(name, program);
  return baseline;
}

// Only status and library vary between cases. A nullopt library stands for an earlier entry
// without a library, which the tests below expect to read back as "" in previousLibrary and
// libraryBefore.
BaselineProgram before(std::string_view status, std::optional<std::string_view> library) {
  return {.shownName = "shown", .code = 100, .status = status, .library = library};
}

// substr(3) assumes a three-character node prefix. For example, "\N.$D.S.P" gives the shown name
// "$D.S.P", which is what change groups list in firstNames.
ProgramView scanned(std::string_view name, ProgramStatus status, std::string_view library) {
  ProgramView view;
  view.name = name;
  view.shownName = name.substr(3);  // without "\N."
  view.status = status;
  view.library = library;
  return view;
}

// The cases pin down these rules. A library difference outranks a status difference. A missing
// earlier library and an empty current one count as the same. A status change counts only when the
// library is unchanged.
TEST(Comparison, EachProgramFoundAgainIsComparedByLibraryThenStatus) {
  struct Case {
    const char* label;
    // The earlier report's entry for the program, matched by its full name.
    std::optional<BaselineProgram> earlier;  // none: not in the earlier report
    ProgramStatus status;
    std::string_view library;
    // No value here means compare records no change at all.
    std::optional<ChangeKind> change;
  };
  const Case cases[] = {
      {"same", before("bound", "\\N.$L.S.LIB"), ProgramStatus::kBound, "\\N.$L.S.LIB", {}},
      {"new", std::nullopt, ProgramStatus::kBound, "\\N.$L.S.LIB", ChangeKind::kAdded},
      {"other library", before("bound", "\\N.$L.S.OLD"), ProgramStatus::kBound, "\\N.$L.S.LIB",
       ChangeKind::kLibraryChanged},
      // A library and its status changed: the library is the cause.
      {"library and status", before("bound", "\\N.$L.S.OLD"), ProgramStatus::kMissing,
       "\\N.$L.S.LIB", ChangeKind::kLibraryChanged},
      {"library gained", before("no_library", std::nullopt), ProgramStatus::kBound, "\\N.$L.S.LIB",
       ChangeKind::kLibraryChanged},
      {"library lost", before("bound", "\\N.$L.S.LIB"), ProgramStatus::kNoLibrary, "",
       ChangeKind::kLibraryChanged},
      {"library now missing", before("bound", "\\N.$L.S.LIB"), ProgramStatus::kMissing,
       "\\N.$L.S.LIB", ChangeKind::kStatusChanged},
      {"none before or now", before("no_library", std::nullopt), ProgramStatus::kNoLibrary, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The earlier report holds either this one program or nothing, so any change found can only
    // come from this program.
    Baseline baseline = c.earlier ? baseline_of({{"\\N.$D.S.P", *c.earlier}}) : baseline_of({});
    Comparison comparison(baseline);
    ScanResult result;
    ProgramView program = scanned("\\N.$D.S.P", c.status, c.library);
    // compare returns the change kind and the earlier entry, and also writes into result and onto
    // program, as the checks below show.
    const Comparison::Compared compared = comparison.compare(program, result);
    EXPECT_EQ(compared.change, c.change);
    ASSERT_EQ(compared.before.has_value(), c.earlier.has_value());
    if (c.earlier) {
      EXPECT_EQ(compared.before->status, c.earlier->status);
    }
    // A recorded change makes exactly one cause group; no change leaves the list empty.
    ASSERT_EQ(result.changes.groups().size(), c.change ? 1U : 0U);
    // Exactly one counter may rise, and only the one for the expected kind; each of the others
    // must stay at zero.
    for (const ChangeKind kind : schema::kChangeKinds) {
      EXPECT_EQ(result.change_count(kind), c.change == kind ? 1 : 0);
    }
    if (c.earlier) {
      // A program found again is marked seen in the baseline. In the next test, the program found
      // again is the one left out of the removed list.
      EXPECT_TRUE(baseline.seen(*baseline.find("\\N.$D.S.P")));
      EXPECT_EQ(program.previousStatus, c.earlier->status);
      // The earlier library is copied onto the scanned program, with a missing one written as the
      // empty string.
      EXPECT_EQ(program.previousLibrary, c.earlier->library.value_or(""));
    } else {
      // A program new to this scan gets no earlier status.
      EXPECT_TRUE(program.previousStatus.empty());
    }
    if (!c.change) continue;
    const ChangeGroup& change = result.changes.groups().front();
    EXPECT_EQ(change.count, 1);
    EXPECT_EQ(change.firstNames, std::vector<std::string>{"$D.S.P"});
    EXPECT_EQ(change.libraryAfter, c.library);
    EXPECT_EQ(change.statusAfter, schema::status_name(c.status));
    EXPECT_EQ(change.libraryBefore, c.earlier ? c.earlier->library.value_or("") : "");
    EXPECT_EQ(change.statusBefore, c.earlier ? c.earlier->status : "");
  }
}

// The earlier report lists C, A, B. Only A is scanned, so C and B must come back from
// find_removed, each with its full name and earlier entry.
TEST(Comparison, TheProgramsNotFoundAgainAreRemovedInTheEarlierOrder) {
  Baseline baseline = baseline_of({{"\\N.$D.S.C", before("bound", "\\N.$L.S.LIB")},
                                   {"\\N.$D.S.A", before("missing", "\\N.$L.S.GONE")},
                                   {"\\N.$D.S.B", before("no_library", std::nullopt)}});
  Comparison comparison(baseline);
  ScanResult result;
  ProgramView found = scanned("\\N.$D.S.A", ProgramStatus::kMissing, "\\N.$L.S.GONE");
  // A's status and library are unchanged, so compare records nothing; calling it still marks A
  // seen.
  EXPECT_EQ(comparison.compare(found, result).change, std::nullopt);

  std::vector<std::string> removed;
  comparison.find_removed(result, [&](std::string_view name, const BaselineProgram& old) {
    removed.push_back(std::string(name) + " " + std::string(old.status));
  });
  // The callback runs in the earlier report's order (C, then B), not in name order.
  EXPECT_EQ(removed, (std::vector<std::string>{"\\N.$D.S.C bound", "\\N.$D.S.B no_library"}));
  EXPECT_EQ(result.change_count(ChangeKind::kRemoved), 2);
  const std::vector<ChangeGroup>& causes = result.changes.groups();
  // The two removed programs differ in earlier library and status, so each one forms a cause group
  // of its own.
  ASSERT_EQ(causes.size(), 2U);
  EXPECT_EQ(causes[0].libraryBefore, "\\N.$L.S.LIB");
  EXPECT_EQ(causes[0].statusBefore, "bound");
  // A removed program has nothing after the change, so both after fields stay empty.
  EXPECT_TRUE(causes[0].libraryAfter.empty() && causes[0].statusAfter.empty());
  EXPECT_EQ(causes[1].libraryBefore, "");
}

TEST(Comparison, ALibraryCarriesItsEarlierStatusOnlyWhenItChanged) {
  // The earlier report's first executable of a library gives its status
  // there: a file that is not executable binds no library.
  Baseline baseline = baseline_of({{"\\N.$D.S.0", before("not_executable", "\\N.$L.S.SAME")},
                                   {"\\N.$D.S.A", before("missing", "\\N.$L.S.BACK")},
                                   {"\\N.$D.S.B", before("bound", "\\N.$L.S.BACK")},
                                   {"\\N.$D.S.C", before("bound", "\\N.$L.S.SAME")},
                                   {"\\N.$D.S.D", before("bound", "\\N.$L.S.LOST")}});
  // mark_since is const on the comparison and writes only into the entries passed in.
  const Comparison comparison(baseline);
  std::vector<LibraryEntry> libraries(4);
  libraries[0].name = "\\N.$L.S.BACK";
  libraries[0].status = ProgramStatus::kBound;
  libraries[1].name = "\\N.$L.S.SAME";
  libraries[1].status = ProgramStatus::kBound;
  libraries[2].name = "\\N.$L.S.LOST";
  libraries[2].status = ProgramStatus::kMissing;
  libraries[3].name = "\\N.$L.S.NEW";
  libraries[3].status = ProgramStatus::kRemote;
  // Tracing the cases: BACK was first seen as missing and is bound now, so it gets "missing". For
  // SAME, the not_executable entry is skipped, so C's "bound" applies; that equals the current
  // status, so it stays empty. LOST was bound and is missing now, so it gets "bound". NEW is
  // absent from the earlier report, so it gets nothing.
  comparison.mark_since(libraries);
  EXPECT_EQ(libraries[0].since, "missing");
  EXPECT_EQ(libraries[1].since, "");
  EXPECT_EQ(libraries[2].since, "bound");
  EXPECT_EQ(libraries[3].since, "");
}

// The outcome is same only when the file templates are equal and the library templates are equal.
// An earlier report with no library template matches only an empty current one.
TEST(Comparison, TemplatesAreTheSameOnlyWhenBothAre) {
  struct Case {
    std::optional<std::string> earlierLib;
    std::string_view fileTemplate;
    std::string_view libTemplate;
    bool same;
  };
  const Case cases[] = {
      {std::nullopt, "\\N.$*.*.*", "", true},        {std::nullopt, "\\N.$D.*.*", "", false},
      {std::nullopt, "\\N.$*.*.*", "$L.*.*", false}, {"$L.*.*", "\\N.$*.*.*", "$L.*.*", true},
      {"$L.*.*", "\\N.$*.*.*", "", false},
  };
  for (const Case& c : cases) {
    Baseline baseline = baseline_of({});
    // A nullopt earlierLib stands for an earlier report that recorded no library template.
    baseline.libTemplate = c.earlierLib;
    EXPECT_EQ(Comparison(baseline).same_templates(c.fileTemplate, c.libTemplate), c.same)
        << c.fileTemplate << " LIB " << c.libTemplate;
  }
}

}  // namespace
}  // namespace corveld
