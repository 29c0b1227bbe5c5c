// What the scan driver finds, handed over file by file to whoever runs the
// program and wants more than the text report (reports for machines, exit
// statuses that depend on the findings). Without an observer, the default,
// the scan does nothing beyond its text report.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dlls/resolver.h"
#include "guardian/guardian.h"
#include "report/program_codes.h"
#include "report/scanstate.h"

namespace corveld {

// What became of one program file the scan inspected.
enum class ProgramStatus {
  kBound,          // an executable whose library exists on the local node
  kMissing,        // an executable whose library does not exist
  kRemote,         // an executable whose library lies on another node
  kNoLibrary,      // an executable without a library
  kNotExecutable,  // read, but no executable program
  kWrongCode,      // not a program of its file code ("File has wrong file code")
  kError,          // could not be read: a Guardian error ("File Error: ")
};

// The run's template and options, once the options are read.
struct ScanOptions {
  std::string_view fileTemplate;  // resolved, as the header shows it
  std::string_view libTemplate;   // as given (cut to 36 bytes); empty without LIB
  bool showAll = false;
  bool showMissing = false;
  Series series = Series::kTnsE;  // of the system scanned: the codes it inspects follow
};

// One inspected program file. The views hold until the next file.
struct ProgramRecord {
  std::string_view name;       // the full name, node included, as the search gave it
  std::string_view shownName;  // without the local node's name, as the report shows names
  INT code = 0;                // one of kProgramCodes
  bool executable = false;
  ProgramStatus status = ProgramStatus::kNoLibrary;
  std::string_view library;        // fully qualified; empty when none
  std::string_view libraryStored;  // as the program file holds it; empty when none
  bool libraryFiltered = false;    // the LIB template was applied to the library
  bool libraryMatches = false;     // and the library passed it
  INT error = 0;                   // the Guardian error that kept it from being read
  bool pakHint = false;            // the report adds the self-extracting PAK line
  bool listed = false;             // the text report shows a line for it
  // With --dlls, a native program read: the DLLs it needs, resolved by the
  // run's resolver; nullptr otherwise.
  const dlls::ProgramDlls* dlls = nullptr;
  const dlls::Resolver* resolver = nullptr;
};

// The counts that close the report.
struct ScanTotals {
  INT32 errorFiles = 0;
  PerProgramCode<CODESTATS> stats;  // a row of kProgramCodes each, all of them
  // With --dlls: the run's resolver, every DLL file its programs reached.
  const dlls::Resolver* dlls = nullptr;

  // The counters of a file code; none for a code that is not a program's.
  const CODESTATS* stats_of(INT code) const {
    const std::optional<std::size_t> row = program_code_row(code);
    return row ? &stats[*row] : nullptr;
  }
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // The options are read and the header is written; the scan begins. Not
  // called when the parameter text is refused.
  virtual void scan_started(const ScanOptions& options) = 0;
  // One program file, in the order of the scan, after its line (if any).
  virtual void program_inspected(const ProgramRecord& program) = 0;
  // The statistics are written: the report is complete.
  virtual void scan_ended(const ScanTotals& totals) = 0;
};

// The observer of the runs from now on; nullptr (the default) for none. It
// must outlive the runs it observes.
void set_scan_observer(ScanObserver* observer);

}  // namespace corveld
