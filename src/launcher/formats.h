// The reports for machines: JSON Lines and CSV, written from what the scan
// driver hands its observer, with the findings that decide the exit status
// and the comparison with an earlier report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/compare.h"
#include "report/scan_observer.h"

namespace corveld {

enum class Format { kText, kJsonLines, kCsv };

// Where one form of the report goes, a line (without its newline) at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write_line(std::string_view line) = 0;
};

// The kinds of finding that end a run with status 3.
struct FailOn {
  bool missing = false;  // a listed library that does not exist
  bool remote = false;   // a listed library on another node
  bool error = false;    // a program file that could not be inspected
  bool changed = false;  // any change against the --compare report
  bool none() const { return !missing && !remote && !error && !changed; }
};

// What the header record tells of the run beyond the scan's own options.
struct RunDescription {
  std::string image;
  std::string parameterText;
  std::vector<std::string> failOn;  // the kinds as given
};

// One change against the earlier report, for the text's summary of them.
struct ChangeLine {
  std::string_view kind;  // added, removed, library_changed, status_changed
  std::string name;       // as the report shows it
  std::string before;     // library or status before; empty for added and removed
  std::string after;
};

// Observes the scan, writes every machine report given to it and keeps the
// findings. The baseline, when given, is marked as the scan goes.
class MachineReports : public ScanObserver {
 public:
  MachineReports(RunDescription run, FailOn failOn, Baseline* baseline);
  ~MachineReports() override;
  MachineReports(const MachineReports&) = delete;
  MachineReports& operator=(const MachineReports&) = delete;

  // A JSON Lines or CSV report to sink, which must outlive the run.
  void add_output(Format format, LineSink& sink);

  void scan_started(const ScanOptions& options) override;
  void program_inspected(const ProgramRecord& program) override;
  void scan_ended(const ScanTotals& totals) override;

  bool started() const { return started_; }
  bool ended() const { return ended_; }
  // The report lists a finding of a kind that --fail-on names.
  bool finding() const { return finding_; }
  const std::vector<ChangeLine>& changes() const { return changes_; }

  class Writer;  // one machine format

 private:
  struct Library {
    std::string name;
    ProgramStatus status;
    long programs = 0;
  };

  bool is_finding(const ProgramRecord& program, std::string_view change) const;
  std::string_view compare(const ProgramRecord& program);
  std::string summary_json(const ScanTotals& totals) const;

  RunDescription run_;
  FailOn failOn_;
  Baseline* baseline_;
  std::vector<std::unique_ptr<Writer>> writers_;
  bool started_ = false;
  bool ended_ = false;
  bool finding_ = false;
  long programs_ = 0;
  long listed_ = 0;
  long statusCounts_[7] = {};
  std::vector<Library> libraries_;  // in the order they were first listed
  // Looked up by the record's view of the name, without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> libraryIndex_;
  std::string path_;  // of the program at hand
  std::vector<ChangeLine> changes_;
  long added_ = 0, removed_ = 0, libraryChanged_ = 0, statusChanged_ = 0;
};

}  // namespace corveld
