// The scan driver: options, header, scan loop, library lines, statistics.
#pragma once

#include "find/finder.h"

namespace corveld {

// The run's file search.
extern FindContext FINDCONTEXT;

// Reads the template and options from TOKENTABLE, walks the matching files and
// writes the report through OUTLINE and TWRITE.
void ACTION();

// The object files in error so far in the run under way, or in the last run:
// what its statistics show as "object files in error" (for a progress display).
guardian::INT32 object_files_in_error();

}  // namespace corveld
