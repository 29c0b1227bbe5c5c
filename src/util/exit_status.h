// The exit statuses of a run, part of the command's contract, and the one
// rule that picks a run's status. Depends on nothing.
#pragma once

namespace corveld {

enum class ExitStatus : int {
  kNormal = 0,         // a normal stop (STOPME) with the whole report written
  kAbnormal = 1,       // an abnormal stop; its termination text is on standard error
  kLauncherError = 2,  // the command line, image or system.conf is at fault; nothing ran
  kFinding = 3,        // a normal stop whose report lists a finding that --fail-on names
  // A normal stop whose report is incomplete: an output refused lines (or
  // standard output's reader went away), a format could not allocate its
  // memory, or the search passed over a directory it could not list.
  // Standard error names what was lost.
  kIncomplete = 4,
  // Stopped by BREAK (Ctrl-C at the terminal that shows the report), after
  // its orderly stop: the status of a process ended by SIGINT.
  kInterrupted = 130,
};

// How a run went, as far as its exit status is concerned.
struct RunOutcome {
  bool abnormal = false;     // the process stopped abnormally
  bool interrupted = false;  // BREAK stopped the run
  bool incomplete = false;   // an output refused lines, or a directory could not be listed
  bool finding = false;      // the report lists a finding that --fail-on names
};

// The one exit status of a run: an abnormal stop before everything else, then
// BREAK, then an incomplete report, then the report's findings.
constexpr ExitStatus exit_status_of(const RunOutcome& outcome) {
  if (outcome.abnormal) return ExitStatus::kAbnormal;
  if (outcome.interrupted) return ExitStatus::kInterrupted;
  if (outcome.incomplete) return ExitStatus::kIncomplete;
  if (outcome.finding) return ExitStatus::kFinding;
  return ExitStatus::kNormal;
}

}  // namespace corveld
