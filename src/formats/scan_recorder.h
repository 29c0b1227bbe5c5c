// Observes the scan, builds its result and hands it to every machine format
// asked for: streaming formats as the scan goes, whole-document formats at
// its end. Records what the system is, counts the programs by status and
// by library (looked up, when a library's explanation is asked for), and
// has the findings counted (findings.h) and the earlier report compared
// (comparison.h) on the way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/comparison.h"
#include "formats/format_table.h"
#include "formats/report_writer.h"
#include "formats/scan_result.h"
#include "report/scan_observer.h"

namespace corveld {

class ScanRecorder : public ScanObserver {
 public:
  // baseline: the earlier report of --compare, or nullptr; it must outlive
  // the run.
  ScanRecorder(RunDescription run, Baseline* baseline);
  ~ScanRecorder() override;
  ScanRecorder(const ScanRecorder&) = delete;
  ScanRecorder& operator=(const ScanRecorder&) = delete;

  // A format to sink, which must outlive the run.
  void add_output(const FormatSpec& format, const FormatChoice& choice, LineSink& sink);

  void scan_started(const ScanOptions& options) override;
  void program_inspected(const ProgramRecord& program) override;
  void scan_ended(const ScanTotals& totals) override;

  // Whether every output took the whole report so far: asked when the scan
  // ends, after the formats of each ending order wrote their ends, so that
  // the status the next ones state counts what the earlier ones met.
  void set_outputs_whole(std::function<bool()> check) { outputsWhole_ = std::move(check); }

  // The run is over (the text report written, or cut short when lost): the
  // places written directly, which wait beside a text report, take their
  // ends.
  void end_waiting(bool lost);

  // The run ends incomplete after all, though its rewritable places were
  // told it was whole: their formats write their ends again with that status.
  void end_again_incomplete();

  const ScanResult& result() const { return result_; }

 private:
  void add_unreadable(const ProgramRecord& program);
  std::int32_t add_to_library(const ProgramRecord& program);
  std::int32_t add_library(const ProgramRecord& program);
  void look_up(LibraryEntry& library);
  void end_comparison();
  void count_dlls(const dlls::ProgramDlls& program);
  void explain_dlls(const dlls::Resolver& resolver);
  // Calls each format, in the order added; one that cannot allocate loses
  // its place's report and leaves the run, which goes on without it.
  template <typename Call>
  void to_writers(Call call);
  void lose(std::unique_ptr<ReportWriter>& writer);
  void keep(const ProgramView& view, std::int32_t library);
  void end_writers(EndingOrder order);

  ScanResult result_;
  std::optional<Comparison> comparison_;
  std::vector<std::unique_ptr<ReportWriter>> writers_;
  bool keepPrograms_ = false;
  bool lookUpLibraries_ = false;  // --explain, or a finding that needs the look-up
  // Looked up by the record's view of the name, without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, std::int32_t, NameHash, std::equal_to<>> libraryIndex_;
  std::string path_;  // of the program at hand
  std::function<bool()> outputsWhole_;
  bool writerLost_ = false;  // a format left the run without its whole report
  // A rewritable place took ends that state a whole report.
  bool rewritableToldWhole_ = false;
  bool directWaiting_ = false;  // the direct places' ends wait for end_waiting
};

}  // namespace corveld
