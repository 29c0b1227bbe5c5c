// Why a library is missing or remote: every reason the look-up gives, with its
// steps and hints, on a small image that holds each case; the host calls it
// costs per library; the lines --explain prints, grouped by cause.
#include "report/explain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "formats/explain_text.h"
#include "formats/scan_result.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"

namespace corveld {
namespace {

using guardian::testhost::HostOp;
using guardian::testhost::RecordingHost;
using guardian::testhost::ScopedHost;

// Fixture whose image holds one file for each outcome a look-up can give. Files of code 800 are
// program files of this system; code 101 and the code 700 file on \PROD are not, so those never
// turn up as hints.
class Explain : public guardian::test::ImageTest {
 protected:
  void SetUp() override {
    image.file("$LIB.GOOD.PROG", 800);
    image.file("$LIB.GOOD.EDITLIB", 101);
    image.file("$LIB.NEW.MOVED", 800);   // copied to another subvolume
    image.file("$LIB.NEW.GONE", 101);    // same file ID, but no program
    image.file("$DATA.SUB.LIBX", 100);   // copied to another volume
    image.file("$LIB.LOCKED.LIB", 800);  // its subvolume cannot be listed
    image.file("$ZRN1.LIB.FARLIB", 800);
    image.file("$ZRN1.LIB.NOLIB", 800);
    image.file("\\PROD.$ZRN1.LIB.PRODLIB", 800);
    image.file("\\PROD.$ZRN1.LIB.EDITLIB", 101);
    image.file("\\PROD.$ZRN1.OTHER.NOLIB", 700);  // not of this (TNS/E) system
    // Declares \PROD and \FAR as remote nodes. Only \PROD has files in the image, so a look-up on
    // \FAR stops at its node step with node_not_in_image.
    attach("node = \\SYS1\nnumber = 1\nremote = \\PROD 17\nremote = \\FAR 18\n");
  }

  // Looks the library up and adds its hints, as a scan's end does.
  static LibraryLookup explain(std::string_view name, bool remote) {
    LibraryLookup found = look_up_library(name, remote);
    // A library that is found comes back with no explanation and no reason, so hints are sought
    // only for the ones that fail.
    if (found.explanation && found.reason) find_hints(*found.explanation, *found.reason, remote);
    return found;
  }
};

// Renders each step as "level name: result" and joins them with "; ", so the cases below can
// compare a whole chain as one string; no steps gives "".
std::string steps_of(const LibraryExplanation& e) {
  std::string text;
  for (const LibraryExplanation::Step& step : e.steps) {
    if (!text.empty()) text += "; ";
    text += step.level + " " + step.name + ": " + step.result;
  }
  return text;
}

// Joins hints with single spaces; an empty vector gives "", which matches the cases whose hints
// field is empty.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

TEST_F(Explain, EveryReasonWithItsStepsAndHints) {
  struct Case {
    std::string_view name;
    bool remote;
    std::string_view reason;
    std::string_view remoteStatus;  // empty: none
    std::string_view steps;
    std::string_view hints;
    std::string_view text;
  };
  // Hints name program files that exist elsewhere under the same file name. OLD.MOVED gets
  // NEW.MOVED (code 800), but GOOD.GONE gets nothing because NEW.GONE has code 101.
  // \PROD.$ZRN1.LIB.NOLIB gets the local \SYS1.$ZRN1.LIB.NOLIB and not \PROD.$ZRN1.OTHER.NOLIB
  // (code 700).
  const Case cases[] = {
      {"\\SYS1.$LIB.OLD.MOVED", false, "subvolume_absent", "",
       "volume \\SYS1.$LIB: present; subvolume \\SYS1.$LIB.OLD: absent", "\\SYS1.$LIB.NEW.MOVED",
       "subvolume $LIB.OLD does not exist"},
      {"\\SYS1.$LIB.GOOD.GONE", false, "file_absent", "",
       "volume \\SYS1.$LIB: present; subvolume \\SYS1.$LIB.GOOD: present; "
       "file \\SYS1.$LIB.GOOD.GONE: absent",
       "", "$LIB.GOOD holds no file GONE"},
      {"\\SYS1.$GONE.SUB.LIBX", false, "volume_absent", "", "volume \\SYS1.$GONE: absent",
       "\\SYS1.$DATA.SUB.LIBX", "volume $GONE does not exist"},
      {"\\SYS1.$LIB.GOOD.EDITLIB", false, "not_a_program_file", "",
       "volume \\SYS1.$LIB: present; subvolume \\SYS1.$LIB.GOOD: present; "
       "file \\SYS1.$LIB.GOOD.EDITLIB: present, code 101",
       "", "a file of code 101, no program file of this system"},
      {"\\SYS1.$LIB.GOOD.P*", false, "invalid_name", "", "file \\SYS1.$LIB.GOOD.P*: invalid", "",
       "the name is no valid Guardian file name"},
      {"\\SYS1.$LIB.LOCKED.LIB", false, "unreadable", "", "file \\SYS1.$LIB.LOCKED.LIB: error 48",
       "", "the look-up of $LIB.LOCKED.LIB failed with error 48"},
      {"\\FAR.$ZRN1.LIB.FARLIB", true, "node_not_in_image", "node_not_in_image",
       "node \\FAR: not_in_image", "\\SYS1.$ZRN1.LIB.FARLIB", "node \\FAR is not in the image"},
      {"\\PROD.$ZRN1.LIB.PRODLIB", true, "present_on_node", "present",
       "node \\PROD: present; volume \\PROD.$ZRN1: present; subvolume \\PROD.$ZRN1.LIB: present; "
       "file \\PROD.$ZRN1.LIB.PRODLIB: present, code 800",
       "", "present on \\PROD"},
      {"\\PROD.$ZRN1.LIB.NOLIB", true, "file_absent", "absent",
       "node \\PROD: present; volume \\PROD.$ZRN1: present; subvolume \\PROD.$ZRN1.LIB: present; "
       "file \\PROD.$ZRN1.LIB.NOLIB: absent",
       "\\SYS1.$ZRN1.LIB.NOLIB", "\\PROD.$ZRN1.LIB holds no file NOLIB"},
      {"\\PROD.$NOVOL.LIB.X", true, "volume_absent", "absent",
       "node \\PROD: present; volume \\PROD.$NOVOL: absent", "",
       "volume \\PROD.$NOVOL does not exist"},
      {"\\PROD.$ZRN1.NOSUB.X", true, "subvolume_absent", "absent",
       "node \\PROD: present; volume \\PROD.$ZRN1: present; subvolume \\PROD.$ZRN1.NOSUB: absent",
       "", "subvolume \\PROD.$ZRN1.NOSUB does not exist"},
      {"\\PROD.$ZRN1.LIB.EDITLIB", true, "not_a_program_file", "present",
       "node \\PROD: present; volume \\PROD.$ZRN1: present; subvolume \\PROD.$ZRN1.LIB: present; "
       "file \\PROD.$ZRN1.LIB.EDITLIB: present, code 101",
       "", "a file of code 101, no program file of this system on \\PROD"},
  };
  RecordingHost host;
  ScopedHost use(host);
  // Listing the LOCKED subvolume fails with EACCES, which the LOCKED.LIB case expects to see as
  // Guardian error 48. Its chain then holds only the file step.
  host.fail(HostOp::kList, "/lib/locked", EACCES);
  for (const Case& c : cases) {
    // Tags any failure with the case's name, because all cases run in one test body.
    SCOPED_TRACE(c.name);
    const LibraryLookup found = explain(c.name, c.remote);
    ASSERT_TRUE(found.explanation);
    ASSERT_TRUE(found.reason);
    const LibraryExplanation& e = *found.explanation;
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(reason_name(*found.reason), c.reason);
    // Every case name is already fully qualified with its node, so the resolved name must equal it
    // unchanged.
    EXPECT_EQ(e.resolved, c.name);
    // Local cases carry no remote status, so an absent status is compared as "".
    EXPECT_EQ(found.remoteStatus ? remote_status_name(*found.remoteStatus) : "", c.remoteStatus);
    EXPECT_EQ(steps_of(e), c.steps);
    EXPECT_EQ(joined(e.hints), c.hints);
    EXPECT_EQ(e.text, c.text);
  }
}

// A hint search takes eight names at most: the eighth is looked at, the ninth
// never, however good a hint it would be.
TEST_F(Explain, AHintSearchStopsAfterItsBoundOfNames) {
  // S1 to S7 hold LIBY with code 101, so none is a hint. S8 and S9 hold program files. Only S8 may
  // appear, because the search has used up its eight names before S9.
  for (int i = 1; i <= 7; ++i) image.file("$HINT.S" + std::to_string(i) + ".LIBY", 101);
  image.file("$HINT.S8.LIBY", 800);
  image.file("$HINT.S9.LIBY", 800);
  const LibraryLookup found = explain("\\SYS1.$HINT.OLD.LIBY", false);
  ASSERT_TRUE(found.explanation);
  EXPECT_EQ(found.explanation->reason, "subvolume_absent");
  EXPECT_EQ(joined(found.explanation->hints), "\\SYS1.$HINT.S8.LIBY");
}

TEST_F(Explain, ALocalProgramLibraryNeedsNoExplanationButGivesItsCode) {
  // A program file of this system is a working library: nothing to explain, yet its file code is
  // still reported.
  const LibraryLookup found = explain("\\SYS1.$LIB.GOOD.PROG", false);
  EXPECT_FALSE(found.explanation);
  EXPECT_FALSE(found.reason);
  EXPECT_FALSE(found.remoteStatus);
  EXPECT_EQ(found.code, 800);
}

TEST_F(Explain, AFailedSearchIsUnreadableWithItsError) {
  // All 16 searches taken: the subvolume's search cannot start (error 34).
  std::vector<guardian::INT> ids(16);
  // Takes all 16 searches so that the look-up's own search of $LIB.OLD cannot start. Each must
  // start with 0, or the test would not be exhausting them.
  for (guardian::INT& id : ids) ASSERT_EQ(guardian::FILENAME_FINDSTART_(id, "$LIB.*"), 0);
  const LibraryLookup found = explain("\\SYS1.$LIB.OLD.MOVED", false);
  // Releases the searches after the look-up, because they are not released anywhere else.
  for (const guardian::INT id : ids) guardian::FILENAME_FINDFINISH_(id);
  ASSERT_TRUE(found.explanation);
  EXPECT_EQ(found.explanation->reason, "unreadable");
  EXPECT_EQ(found.explanation->error, guardian::err::kTooManyOpen);
  // Error 34 stops the chain at the subvolume step, with no volume step before it, and turns the
  // reason into unreadable.
  EXPECT_EQ(steps_of(*found.explanation), "subvolume \\SYS1.$LIB.OLD: error 34");
}

// Each distinct library costs a few host calls, however many subvolumes and
// libraries there are: the listings the look-ups need are listed once.
TEST_F(Explain, HostCallsPerLibraryAreBounded) {
  constexpr int kLibraries = 40;
  for (int i = 0; i < kLibraries; ++i) {
    image.file("$MANY.S" + std::to_string(i) + ".PROG" + std::to_string(i), 800);
  }
  RecordingHost host;
  ScopedHost use(host);
  for (int i = 0; i < kLibraries; ++i) {
    const std::string sub = "S" + std::to_string(i);
    // Four look-ups per i give four distinct libraries each, so 40 × 4 = 160 libraries in all.
    explain("\\SYS1.$MANY." + sub + ".GONE" + std::to_string(i), false);   // file_absent
    explain("\\SYS1.$MANY.X" + sub + ".PROG" + std::to_string(i), false);  // subvolume_absent
    explain("\\PROD.$NOVOL.LIB.R" + std::to_string(i), true);              // volume_absent
    explain("\\FAR.$ZRN1.LIB.F" + std::to_string(i), true);                // node_not_in_image
  }
  constexpr long kPerLibrary = 3;
  // The bound is 3 × 4 × 40 = 480 calls. It can hold only if each listing of $MANY, with its 40
  // subvolumes, is shared between look-ups rather than repeated for each one.
  EXPECT_LE(static_cast<long>(host.calls().size()), kPerLibrary * 4 * kLibraries);
}

TEST_F(Explain, LinesGroupOneCauseLargestFirst) {
  ScanResult result;
  result.system.node = "\\SYS1";
  auto add = [&result](std::string name, ProgramStatus status, long programs,
                       std::vector<std::string> first) {
    LibraryEntry entry;
    entry.name = name;
    entry.status = status;
    entry.programs = programs;
    entry.firstPrograms = std::move(first);
    // Mirrors explain() in the fixture, except that it checks only the explanation before it reads
    // the reason.
    LibraryLookup found = look_up_library(name, status == ProgramStatus::kRemote);
    if (found.explanation)
      find_hints(*found.explanation, *found.reason, status == ProgramStatus::kRemote);
    entry.explanation = std::move(found.explanation);
    result.libraries.push_back(std::move(entry));
  };
  // A bound library has no explanation, so it gives no line.
  add("\\SYS1.$LIB.GOOD.PROG", ProgramStatus::kBound, 9, {"$A.B.C"});
  add("\\PROD.$ZRN1.LIB.PRODLIB", ProgramStatus::kRemote, 1, {"$A.B.R"});
  // MOVED and OTHER fail for the same cause, a missing $LIB.OLD, so they share one line. Their
  // programs add up to 2 + 3 = 5, the first three are listed and then "...", and MOVED's hint is
  // shown without the local node.
  add("\\SYS1.$LIB.OLD.MOVED", ProgramStatus::kMissing, 2, {"$A.B.P1", "$A.B.P2"});
  add("\\SYS1.$LIB.OLD.OTHER", ProgramStatus::kMissing, 3, {"$A.B.P3", "$A.B.P4", "$A.B.P5"});
  // The 0x01 byte makes the name invalid. The program name's backslash is escaped as \x5C in the
  // expected line.
  add("\\SYS1.$LIB.GOOD.A\x01Z", ProgramStatus::kMissing, 1, {"$A.B.\\xQ"});
  const std::vector<std::string> expected = {
      "5 programs bind libraries in $LIB.OLD: subvolume $LIB.OLD does not exist "
      "(first: $A.B.P1, $A.B.P2, $A.B.P3, ...)",
      "  hint: $LIB.NEW.MOVED exists",
      "1 program binds \\PROD.$ZRN1.LIB.PRODLIB: present on \\PROD (first: $A.B.R)",
      // Shown as every message shows outside bytes: a backslash before x too.
      "1 program binds $LIB.GOOD.A\\x01Z: the name is no valid Guardian file name "
      "(first: $A.B.\\x5CxQ)",
  };
  EXPECT_EQ(explanation_lines(result), expected);
}

// The libraries of one cause pool their hints, and the line shows at most
// kMostHints of them.
TEST_F(Explain, OneCauseShowsAtMostItsBoundOfHints) {
  ScanResult result;
  result.system.node = "\\SYS1";
  const std::vector<std::pair<std::string, std::vector<std::string>>> libraries = {
      {"\\SYS1.$LIB.OLD.MOVED", {"\\SYS1.$H.A.MOVED", "\\SYS1.$H.B.MOVED"}},
      {"\\SYS1.$LIB.OLD.OTHER", {"\\SYS1.$H.C.OTHER", "\\SYS1.$H.D.OTHER"}},
  };
  for (const auto& [name, hints] : libraries) {
    LibraryEntry entry;
    entry.name = name;
    entry.status = ProgramStatus::kMissing;
    entry.programs = 1;
    entry.firstPrograms = {"$A.B.P"};
    LibraryLookup found = look_up_library(name, false);
    ASSERT_TRUE(found.explanation);
    // Hints are set directly rather than sought, so two libraries with one cause pool four hints
    // without any files behind them.
    found.explanation->hints = hints;
    entry.explanation = std::move(found.explanation);
    result.libraries.push_back(std::move(entry));
  }
  std::string text;
  for (const std::string& line : explanation_lines(result)) text += line + "\n";
  std::size_t shown = 0;
  // Counts each "$H." across all lines; each hint shown adds exactly one.
  for (std::size_t at = text.find("$H."); at != std::string::npos; at = text.find("$H.", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, LibraryExplanation::kMostHints) << text;
}

}  // namespace
}  // namespace corveld
