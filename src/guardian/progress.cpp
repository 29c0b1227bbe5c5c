#include "guardian/progress.h"

#include "guardian/coarse_clock.h"
#include "guardian/gathered_output.h"
#include "guardian/program_codes.h"

namespace guardian {

namespace {

struct Reporting {
  ScanProgress progress;
  ProgressHook hook = nullptr;
  long intervalMs = 100;
  long lastCallMs = -1;
};

Reporting& reporting() {
  static Reporting theReporting;
  return theReporting;
}

// A point that the run passes at every file: records gathered for standard
// output that have waited long enough go out, and now and then the hook is
// called. The hook may write to standard error, so the records written
// before it go out first: a log of both keeps their order.
void at_progress_point() {
  detail::check_gathered();
  Reporting& r = reporting();
  if (r.hook == nullptr) return;
  const long now = detail::coarse_milliseconds();
  if (r.lastCallMs >= 0 && now - r.lastCallMs < r.intervalMs) return;
  r.lastCallMs = now;
  (void)detail::flush_gathered();  // a refusal is told at the next record or the end
  r.hook(r.progress);
}

}  // namespace

void set_progress_hook(ProgressHook hook, int intervalMilliseconds) {
  Reporting& r = reporting();
  r.hook = hook;
  r.intervalMs = intervalMilliseconds;
  r.lastCallMs = -1;
}

const ScanProgress& scan_progress() {
  return reporting().progress;
}

namespace detail {

void reset_scan_progress() {
  reporting().progress = ScanProgress{};
}

void note_file_found(INT fileCode) {
  ScanProgress& p = reporting().progress;
  ++p.filesFound;
  if (is_program_code(fileCode)) ++p.programFiles;
  if (fileCode == 0) ++p.codeZero;
  at_progress_point();
}

void note_subvolume(std::string name) {
  reporting().progress.subvolume = std::move(name);
}

void note_open_for_reading(INT error) {
  ScanProgress& p = reporting().progress;
  ++(error == err::kOk ? p.fileOpens : p.failedOpens);
  at_progress_point();
}

}  // namespace detail

}  // namespace guardian
