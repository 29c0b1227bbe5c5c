#include "guardian/progress.h"

#include <time.h>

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

// A clock that is cheap enough to ask at every file: a few milliseconds of
// resolution are plenty for a display.
long coarse_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void maybe_call_hook() {
  Reporting& r = reporting();
  if (r.hook == nullptr) return;
  const long now = coarse_milliseconds();
  if (r.lastCallMs >= 0 && now - r.lastCallMs < r.intervalMs) return;
  r.lastCallMs = now;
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
  if (fileCode == 100 || fileCode == 700 || fileCode == 800) ++p.programFiles;
  maybe_call_hook();
}

void note_subvolume(std::string name) {
  reporting().progress.subvolume = std::move(name);
}

void note_open_for_reading(INT error) {
  ScanProgress& p = reporting().progress;
  ++(error == err::kOk ? p.fileOpens : p.failedOpens);
  maybe_call_hook();
}

}  // namespace detail

}  // namespace guardian
