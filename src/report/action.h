// The scan driver: options, header, scan loop, library lines, statistics.
#pragma once

#include "find/finder.h"

namespace corveld {

// The run's file search.
extern FindContext FINDCONTEXT;

// Reads the template and options from TOKENTABLE, walks the matching files and
// writes the report through OUTLINE and TWRITE.
void ACTION();

}  // namespace corveld
