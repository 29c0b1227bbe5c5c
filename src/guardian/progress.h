// How far a run has got, for the launcher's progress display: the layer
// counts what the program asks of it and calls a hook now and then. The
// program's subsystems never see this; it is the launcher's.
#pragma once

#include <string>

#include "guardian/guardian.h"

namespace guardian {

struct ScanProgress {
  long filesFound = 0;    // disk files that name searches delivered
  long programFiles = 0;  // of those, program files (set_program_codes)
  long codeZero = 0;      // of those, files of code 0: unlabelled, and no code inferred
  long fileOpens = 0;     // files opened for reading
  long failedOpens = 0;   // opens for reading that failed
  std::string subvolume;  // the subvolume a search is walking, \NODE.$VOL.SUBVOL
};

// Called from within the procedures, at most once per interval of a coarse
// clock; nullptr removes it.
using ProgressHook = void (*)(const ScanProgress& progress);
void set_progress_hook(ProgressHook hook, int intervalMilliseconds);

// The counts of the run in progress, or of the last one.
const ScanProgress& scan_progress();

namespace detail {
void reset_scan_progress();  // at the start of a run
void note_file_found(INT fileCode);
void note_subvolume(std::string name);
void note_open_for_reading(INT error);
}  // namespace detail

}  // namespace guardian
