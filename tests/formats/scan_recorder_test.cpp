// The recorder hands the scan to every format. One that cannot allocate
// leaves the run, its place told that its report is not whole; the others
// go on, and their summaries state the run as incomplete.
#include "formats/scan_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "formats/format_table.h"
#include "tests/formats/scan_fixture.h"

namespace corveld {
namespace {

using test::Lines;

// Writes a line at each call, and throws std::bad_alloc at the call its
// version names ("begin", "program" or "end"), as a writer does whose
// memory runs out there.
class WriterWithoutMemory final : public ReportWriter {
 public:
  WriterWithoutMemory(LineSink& sink, std::string_view failsAt)
      : ReportWriter(sink), failsAt_(failsAt) {}
  void begin(const ScanResult& /*result*/) override { call("begin"); }
  void program(const ScanResult& /*result*/, const ProgramView& /*program*/) override {
    call("program");
  }
  void end(const ScanResult& /*result*/) override { call("end"); }

 private:
  void call(std::string_view name) {
    sink_.write_line(name);
    if (name == failsAt_) throw std::bad_alloc();
  }
  std::string_view failsAt_;
};

std::unique_ptr<ReportWriter> make_writer_without_memory(LineSink& sink,
                                                         const FormatChoice& choice) {
  return std::make_unique<WriterWithoutMemory>(sink, choice.version);
}

constexpr FormatSpec kWithoutMemory{"nomemory", FormatKind::kStreaming,    FileUse::kRequired, "",
                                    {},         make_writer_without_memory};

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

std::string last_line(const std::string& text) {
  const std::size_t from = text.rfind('\n', text.size() - 2);
  return text.substr(from == std::string::npos ? 0 : from + 1);
}

TEST(ScanRecorder, AFormatWithoutMemoryLeavesTheRunAndTheOthersGoOn) {
  for (const std::string_view at : {"begin", "program", "end"}) {
    SCOPED_TRACE(at);
    Lines lost;
    lost.order = EndingOrder::kRewritable;  // ends before the others
    Lines kept;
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
  Lines rewritable;
  rewritable.order = EndingOrder::kRewritable;
  Lines last;
  ScanRecorder recorder(RunDescription{}, nullptr);
  recorder.add_output(*find_format("jsonl"), FormatChoice{}, rewritable);
  recorder.add_output(kWithoutMemory, FormatChoice{"end"}, last);
  run_scan(recorder);
  EXPECT_TRUE(last.lost);
  EXPECT_TRUE(last_line(rewritable.text).ends_with("\"exit_status\":0}\n")) << rewritable.text;
  const std::string before = rewritable.text.substr(0, rewritable.endsFrom);
  recorder.end_again_incomplete();
  EXPECT_TRUE(rewritable.text.starts_with(before));
  EXPECT_EQ(std::count(rewritable.text.begin(), rewritable.text.end(), '\n'), 4);
  EXPECT_TRUE(last_line(rewritable.text).ends_with("\"exit_status\":4}\n")) << rewritable.text;
}

}  // namespace
}  // namespace corveld
