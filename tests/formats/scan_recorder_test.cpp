// The recorder: the scan's programs counted by status and by library, every
// format handed each program in the scan's order and the end once, the
// earlier report's changes and the findings on the way, and a result that
// is complete only when every output took the whole report. A format that
// cannot allocate leaves the run, its place told that its report is not
// whole; the others go on, and their summaries state the run as incomplete.
#include "formats/scan_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "formats/explain_text.h"
#include "formats/format_table.h"
#include "guardian/system.h"
#include "report/unreadable_advice.h"
#include "tests/formats/scan_fixture.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

using test::Lines;

// Writes a line at each call, and throws std::bad_alloc at the call its
// version names ("begin", "program" or "end"), as a writer does whose
// memory runs out there.
class WriterWithoutMemory final : public ReportWriter {
 public:
  // failsAt_ is a string_view, so it views the text it was given rather than owning it, and that
  // text has to stay alive as long as the writer does.
  WriterWithoutMemory(LineSink& sink, std::string_view failsAt)
      : ReportWriter(sink), failsAt_(failsAt) {}
  void begin(const ScanResult& /*result*/) override { call("begin"); }
  void program(const ScanResult& /*result*/, const ProgramView& /*program*/) override {
    call("program");
  }
  void end(const ScanResult& /*result*/) override { call("end"); }

 private:
  // The call's name is written before the throw, so the sink's text ends with the name of the call
  // that failed; the test of a format without memory reads that ending to check that the recorder
  // made no call to this writer after the throw.
  void call(std::string_view name) {
    sink_.write_line(name);
    if (name == failsAt_) throw std::bad_alloc();
  }
  std::string_view failsAt_;
};

// This has the maker signature a FormatSpec takes. The choice's version picks the failing call, so
// FormatChoice{"end"} gives a writer that throws only from end.
std::unique_ptr<ReportWriter> make_writer_without_memory(LineSink& sink,
                                                         const FormatChoice& choice) {
  return std::make_unique<WriterWithoutMemory>(sink, choice.version);
}

// It is registered under "nomemory" as a streaming format, so the recorder hands it begin, each
// program and end as they happen, as it does the other streaming formats here.
constexpr FormatSpec kWithoutMemory{"nomemory", FormatKind::kStreaming,    FileUse::kRequired, "",
                                    {},         make_writer_without_memory};

// Drives the recorder in the order it takes its calls: scan_started with the options,
// program_inspected once per program, then scan_ended. With two programs, a jsonl output holds
// four lines: its header, one line per program, and the summary.
void run_scan(ScanRecorder& recorder) {
  ScanOptions options;
  options.fileTemplate = "\\N.$A.B.*";
  recorder.scan_started(options);
  for (const std::string_view name : {"\\N.$A.B.P1", "\\N.$A.B.P2"}) {
    ProgramRecord program;
    program.name = name;
    program.shownName = name;
    program.code = 100;
    recorder.program_inspected(program);
  }
  recorder.scan_ended(ScanTotals{});
}

// Returns the text's last line with its newline. The search starts two before the end to step past
// the final newline. For "a\nb\n" (size 4), rfind from 2 finds the newline at 1 and gives "b\n". A
// text of one line has no earlier newline and comes back whole.
std::string last_line(const std::string& text) {
  const std::size_t from = text.rfind('\n', text.size() - 2);
  return text.substr(from == std::string::npos ? 0 : from + 1);
}

// Runs once for each call that can fail. Whichever call it is, the failing output is told its
// report is lost and its text ends with that call's name. The jsonl output beside it still writes
// all four lines, and its summary gives exit_status 4, where the complete run in the next test
// gives 0.
TEST(ScanRecorder, AFormatWithoutMemoryLeavesTheRunAndTheOthersGoOn) {
  for (const std::string_view at : {"begin", "program", "end"}) {
    SCOPED_TRACE(at);
    Lines lost;
    lost.order = EndingOrder::kRewritable;  // ends before the others
    Lines kept;
    // No earlier report is given here, unlike the changes test, which passes a Baseline.
    ScanRecorder recorder(RunDescription{}, nullptr);
    recorder.add_output(kWithoutMemory, FormatChoice{at}, lost);
    recorder.add_output(*find_format("jsonl"), FormatChoice{}, kept);
    run_scan(recorder);
    EXPECT_TRUE(lost.lost);
    EXPECT_TRUE(lost.text.ends_with(std::string(at) + "\n")) << "called again after it failed";
    EXPECT_FALSE(kept.lost);
    EXPECT_EQ(std::count(kept.text.begin(), kept.text.end(), '\n'), 4);  // header, 2, summary
    EXPECT_TRUE(last_line(kept.text).ends_with("\"exit_status\":4}\n")) << kept.text;
  }
}

// A format that fails after a rewritable place took its summary: the
// launcher learns it, and that place's ends are written again as incomplete.
TEST(ScanRecorder, RewritablePlacesTakeTheirEndsAgainAsIncomplete) {
  // The jsonl output is added first, on a rewritable place, and the failing format second, failing
  // only at end. The jsonl summary is written before that failure, so it still shows exit_status
  // 0, as the first check finds.
  Lines rewritable;
  rewritable.order = EndingOrder::kRewritable;
  Lines last;
  ScanRecorder recorder(RunDescription{}, nullptr);
  recorder.add_output(*find_format("jsonl"), FormatChoice{}, rewritable);
  recorder.add_output(kWithoutMemory, FormatChoice{"end"}, last);
  run_scan(recorder);
  EXPECT_TRUE(last.lost);
  EXPECT_TRUE(last_line(rewritable.text).ends_with("\"exit_status\":0}\n")) << rewritable.text;
  // endsFrom is the offset ends_begin recorded when the ends started; everything before it must
  // survive the rewrite unchanged.
  const std::string before = rewritable.text.substr(0, rewritable.endsFrom);
  recorder.end_again_incomplete();
  // The rewrite replaces the summary rather than adding a second one. The text keeps what came
  // before endsFrom, still has four lines, and its last line now gives exit_status 4.
  EXPECT_TRUE(rewritable.text.starts_with(before));
  EXPECT_EQ(std::count(rewritable.text.begin(), rewritable.text.end(), '\n'), 4);
  EXPECT_TRUE(last_line(rewritable.text).ends_with("\"exit_status\":4}\n")) << rewritable.text;
}

// A format that writes a line for each thing it is handed.
class NotingWriter final : public ReportWriter {
 public:
  // document_ is the answer to needs_programs. The document version asks for the programs to be
  // kept and the streaming one does not; both write the same lines.
  NotingWriter(LineSink& sink, bool document) : ReportWriter(sink), document_(document) {}
  bool needs_programs() const override { return document_; }
  void begin(const ScanResult& result) override {
    sink_.write_line("begin " + result.run.fileTemplate);
  }
  void program(const ScanResult& /*result*/, const ProgramView& program) override {
    std::string line = "program " + std::string(program.shownName);
    // The change's name is added only when the program has a change, and "was" with the earlier
    // status whenever one is known. So an unchanged program of the earlier report gets just "was
    // bound", and a new one gets just "added".
    if (program.change) line += " " + std::string(schema::change_name(*program.change));
    if (!program.previousStatus.empty()) line += " was " + std::string(program.previousStatus);
    sink_.write_line(line);
  }
  void removed(const ScanResult& /*result*/, std::string_view name,
               const BaselineProgram& /*old*/) override {
    // Called for a program of the earlier report that the scan did not see. The changes test
    // expects this line after every program line and before end.
    sink_.write_line("removed " + std::string(name));
  }
  void end(const ScanResult& result) override {
    // Writes whether the result counted as complete when end was called. The last test checks
    // through this line that the ends see set_outputs_whole's answer.
    sink_.write_line(std::string("end ") + (result.complete ? "complete" : "incomplete"));
  }

 private:
  bool document_;
};

std::unique_ptr<ReportWriter> make_streaming(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<NotingWriter>(sink, false);
}
std::unique_ptr<ReportWriter> make_document(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<NotingWriter>(sink, true);
}
// kStreaming and kDocument share NotingWriter and differ in kind and name, so the same lines can
// be compared for each kind.
const FormatSpec kStreaming{"noting", FormatKind::kStreaming, FileUse::kOptional, "",
                            {},       make_streaming};
const FormatSpec kDocument{"whole", FormatKind::kDocument, FileUse::kOptional, "",
                           {},      make_document};

// Builds an executable program record whose stored and shown library are the same. The shown name
// drops the three-character prefix \N., so "\N.$D.S.B1" is shown as "$D.S.B1", the form the
// result's first-names lists use.
ProgramRecord record(std::string_view name, ProgramStatus status, std::string_view library,
                     bool listed) {
  ProgramRecord program;
  program.name = name;
  program.shownName = name.substr(std::string_view("\\N.").size());
  program.code = 100;
  program.executable = true;
  program.status = status;
  program.library = library;
  program.libraryStored = library;
  program.listed = listed;
  return program;
}

class ScanRecorderTest : public ::testing::Test {
 protected:
  // Builds an image with node \N and a subvolume $D.S and attaches to it. ASSERT_TRUE stops the
  // test before the recorder runs if the attach fails.
  void SetUp() override {
    tools::ImageWriter image(dir_.path() / "image");
    image.conf("node = \\N\nnumber = 1\nos = H06.25\n");
    image.dir("$D.S");
    ASSERT_TRUE(guardian::attach_system(image.root().string()).ok);
  }

  // Runs a scan of the given programs through the recorder.
  static void scan(ScanRecorder& recorder, const std::vector<ProgramRecord>& programs) {
    // The template names the attached subvolume. Programs are passed through in vector order, and
    // the counts and orders checked by the tests depend on that order.
    ScanOptions options;
    options.fileTemplate = "\\N.$D.S.*";
    recorder.scan_started(options);
    for (const ProgramRecord& program : programs) recorder.program_inspected(program);
    recorder.scan_ended(ScanTotals{});
  }

 private:
  testing::TempDir dir_;
};

TEST_F(ScanRecorderTest, CountsTheProgramsByStatusAndByLibraryInTheOrderFirstBound) {
  ScanRecorder recorder(RunDescription{}, nullptr);
  // The listed programs, in order, are NOLIB, M1, B2 and B5, so result.listed is 4. Library B gets
  // the first entry because B1 comes before M1, even though B1 is not listed. B's firstListed is 2
  // because B2 is the third listed program, and M's is 1 because of M1.
  scan(recorder, {
                     record("\\N.$D.S.NOLIB", ProgramStatus::kNoLibrary, "", true),
                     record("\\N.$D.S.B1", ProgramStatus::kBound, "\\N.$L.S.B", false),
                     record("\\N.$D.S.M1", ProgramStatus::kMissing, "\\N.$L.S.M", true),
                     record("\\N.$D.S.B2", ProgramStatus::kBound, "\\N.$L.S.B", true),
                     record("\\N.$D.S.B3", ProgramStatus::kBound, "\\N.$L.S.B", false),
                     record("\\N.$D.S.B4", ProgramStatus::kBound, "\\N.$L.S.B", false),
                     record("\\N.$D.S.B5", ProgramStatus::kBound, "\\N.$L.S.B", true),
                     record("\\N.$D.S.B6", ProgramStatus::kBound, "\\N.$L.S.B", false),
                 });
  const ScanResult& result = recorder.result();
  EXPECT_TRUE(result.started && result.ended);
  EXPECT_EQ(result.programs, 8);
  EXPECT_EQ(result.listed, 4);
  EXPECT_EQ(result.status_count(ProgramStatus::kBound), 6);
  EXPECT_EQ(result.status_count(ProgramStatus::kMissing), 1);
  EXPECT_EQ(result.status_count(ProgramStatus::kNoLibrary), 1);
  ASSERT_EQ(result.libraries.size(), 2U);
  const LibraryEntry& bound = result.libraries[0];
  EXPECT_EQ(bound.name, "\\N.$L.S.B");
  EXPECT_EQ(bound.programs, 6);
  EXPECT_EQ(bound.listedPrograms, 2);
  EXPECT_EQ(bound.firstListed, 2);  // after NOLIB and M1
  // Only the first five of B's six programs are named; B6 is counted but not kept.
  EXPECT_EQ(bound.firstPrograms,
            (std::vector<std::string>{"$D.S.B1", "$D.S.B2", "$D.S.B3", "$D.S.B4", "$D.S.B5"}));
  EXPECT_EQ(result.libraries[1].firstListed, 1);
  // The libraries of listed programs, in the order first listed.
  const std::vector<const LibraryEntry*> listed = result.listed_libraries();
  ASSERT_EQ(listed.size(), 2U);
  // M comes first here, though it is second in result.libraries, because M1 was listed before B2.
  EXPECT_EQ(listed[0]->name, "\\N.$L.S.M");
  EXPECT_EQ(result.finding_count(FindingKind::kMissing), 1);
  EXPECT_EQ(result.finding_count(FindingKind::kEmpty), 0);
}

// Unreadable files are grouped by status, error and pak hint together, in the order first met:
// error 48, wrong code, error 13 with the hint, then error 13 without it. The two error-13 groups
// differ only by pakHint. NOLIB is readable and joins no group.
TEST_F(ScanRecorderTest, UnreadableFilesAreGroupedByCauseAndExplainedWithTheirAdvice) {
  ScanRecorder recorder(RunDescription{}, nullptr);
  auto unreadable = [](std::string_view name, ProgramStatus status, INT error, bool pakHint) {
    ProgramRecord program = record(name, status, "", true);
    program.error = error;
    program.pakHint = pakHint;
    return program;
  };
  scan(recorder, {
                     unreadable("\\N.$D.S.A1", ProgramStatus::kError, 48, false),
                     unreadable("\\N.$D.S.W1", ProgramStatus::kWrongCode, 0, false),
                     unreadable("\\N.$D.S.A2", ProgramStatus::kError, 48, false),
                     unreadable("\\N.$D.S.P1", ProgramStatus::kError, 13, true),
                     unreadable("\\N.$D.S.A3", ProgramStatus::kError, 48, false),
                     unreadable("\\N.$D.S.A4", ProgramStatus::kError, 48, false),
                     unreadable("\\N.$D.S.I1", ProgramStatus::kError, 13, false),
                     record("\\N.$D.S.NOLIB", ProgramStatus::kNoLibrary, "", true),
                 });
  const ScanResult& result = recorder.result();
  ASSERT_EQ(result.unreadable.size(), 4U);
  EXPECT_EQ(result.unreadable[0].programs, 4);
  // The error-48 group counts four programs but names three, and its explanation line ends with
  // "..." for the rest. Groups of one use the singular "program file" with "gives" or "has".
  EXPECT_EQ(result.unreadable[0].firstPrograms,
            (std::vector<std::string>{"$D.S.A1", "$D.S.A2", "$D.S.A3"}));
  EXPECT_EQ(result.unreadable[2].pakHint, true);
  EXPECT_EQ(result.unreadable[3].pakHint, false);

  // The expected lines take their advice text from unreadable_advice itself, so this test fixes
  // the wording around the advice and not the advice.
  auto advice = [](ProgramStatus status, INT error, bool pakHint) {
    const UnreadableAdvice a = unreadable_advice(status, error, pakHint);
    return std::string(a.meaning) + "; next: " + std::string(a.next);
  };
  const std::vector<std::string> expected = {
      "4 program files give error 48: " + advice(ProgramStatus::kError, 48, false) +
          " (first: $D.S.A1, $D.S.A2, $D.S.A3, ...)",
      "1 program file has the wrong file code: " + advice(ProgramStatus::kWrongCode, 0, false) +
          " (first: $D.S.W1)",
      "1 program file gives error 13: " + advice(ProgramStatus::kError, 13, true) +
          " (first: $D.S.P1)",
      "1 program file gives error 13: " + advice(ProgramStatus::kError, 13, false) +
          " (first: $D.S.I1)",
  };
  EXPECT_EQ(explanation_lines(result), expected);
}

// With no program inspected, the scan records one empty finding. Because kEmpty is in failOn, the
// exit status is kFinding.
TEST_F(ScanRecorderTest, AScanThatInspectedNoProgramFileIsEmpty) {
  RunDescription run;
  run.options.failOn.add(FindingKind::kEmpty);
  ScanRecorder recorder(run, nullptr);
  scan(recorder, {});
  EXPECT_EQ(recorder.result().finding_count(FindingKind::kEmpty), 1);
  EXPECT_EQ(recorder.result().exit_status(), ExitStatus::kFinding);
}

// The streaming and the document output are handed the same calls and write identical text.
// result.kept then holds both programs in scan order, the error one included, each with its shown
// name and library.
TEST_F(ScanRecorderTest, EveryFormatHearsEachProgramInOrderAndADocumentKeepsThem) {
  ScanRecorder recorder(RunDescription{}, nullptr);
  test::Lines streamed;
  test::Lines document;
  recorder.add_output(kStreaming, {}, streamed);
  recorder.add_output(kDocument, {}, document);
  scan(recorder, {record("\\N.$D.S.A", ProgramStatus::kBound, "\\N.$L.S.B", true),
                  record("\\N.$D.S.B", ProgramStatus::kError, "", true)});
  const std::string expected = "begin \\N.$D.S.*\nprogram $D.S.A\nprogram $D.S.B\nend complete\n";
  EXPECT_EQ(streamed.text, expected);
  EXPECT_EQ(document.text, expected);
  const ScanResult& result = recorder.result();
  ASSERT_EQ(result.kept.size(), 2U);
  EXPECT_EQ(result.kept_program(0).shownName, "$D.S.A");
  EXPECT_EQ(result.kept_program(0).library, "\\N.$L.S.B");
  EXPECT_EQ(result.kept_program(1).status, ProgramStatus::kError);
}

// The earlier report has SAME, GONE and MOVED, all bound to library B; the scan sees SAME
// unchanged, MOVED now on C, and NEW. Each program line carries its change and earlier status, and
// GONE comes as a removal after the programs. The three changes give three groups and three
// kChanged findings, which failOn turns into kFinding.
TEST_F(ScanRecorderTest, ChangesAgainstTheEarlierReportAreFindingsAndRecords) {
  Baseline baseline;
  baseline.fileTemplate = "\\N.$D.S.*";
  for (const std::string_view name : {"\\N.$D.S.SAME", "\\N.$D.S.GONE", "\\N.$D.S.MOVED"}) {
    // substr(3) drops the \N. prefix just as record() does, so the shown names on both sides
    // agree.
    baseline.add(
        name,
        BaselineProgram{
            .shownName = name.substr(3), .code = 100, .status = "bound", .library = "\\N.$L.S.B"});
  }
  RunDescription run;
  run.options.failOn.add(FindingKind::kChanged);
  ScanRecorder recorder(run, &baseline);
  test::Lines streamed;
  recorder.add_output(kStreaming, {}, streamed);
  scan(recorder, {record("\\N.$D.S.SAME", ProgramStatus::kBound, "\\N.$L.S.B", false),
                  record("\\N.$D.S.MOVED", ProgramStatus::kBound, "\\N.$L.S.C", false),
                  record("\\N.$D.S.NEW", ProgramStatus::kBound, "\\N.$L.S.B", false)});
  EXPECT_EQ(streamed.text,
            "begin \\N.$D.S.*\n"
            "program $D.S.SAME was bound\n"
            "program $D.S.MOVED library_changed was bound\n"
            "program $D.S.NEW added\n"
            "removed \\N.$D.S.GONE\n"
            "end complete\n");
  const ScanResult& result = recorder.result();
  // The earlier report's template and the scan's are both \N.$D.S.*.
  EXPECT_TRUE(result.sameTemplates);
  EXPECT_EQ(result.changes.groups().size(), 3U);  // each its own cause
  EXPECT_EQ(result.finding_count(FindingKind::kChanged), 3);
  EXPECT_TRUE(result.finding());
  EXPECT_EQ(result.exit_status(), ExitStatus::kFinding);
}

TEST_F(ScanRecorderTest, AnOutputThatLostLinesMakesTheResultIncomplete) {
  for (const bool whole : {true, false}) {
    ScanRecorder recorder(RunDescription{}, nullptr);
    test::Lines streamed;
    recorder.add_output(kStreaming, {}, streamed);
    // The callback is set before the scan, so its answer is in place when the scan ends. A false
    // answer makes the result incomplete, the exit status kIncomplete, and the end line "end
    // incomplete".
    recorder.set_outputs_whole([whole] { return whole; });
    scan(recorder, {record("\\N.$D.S.A", ProgramStatus::kBound, "\\N.$L.S.B", true)});
    EXPECT_EQ(recorder.result().complete, whole);
    EXPECT_EQ(recorder.result().exit_status(),
              whole ? ExitStatus::kNormal : ExitStatus::kIncomplete);
    // The formats' end sees what the summary must state.
    EXPECT_TRUE(streamed.text.ends_with(whole ? "end complete\n" : "end incomplete\n"));
  }
}

}  // namespace
}  // namespace corveld
