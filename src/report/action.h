// The scan driver: options, header, scan loop, library lines, statistics.
#pragma once

#include <optional>
#include <string>

#include "find/finder.h"

namespace corveld {

// The run's file search.
extern FindContext FINDCONTEXT;

// Reads the template and options from TOKENTABLE, walks the matching files and
// writes the report through OUTLINE and TWRITE.
void ACTION();

// Whether the runs from now on resolve the DLLs of the native programs they
// inspect and close the report with the DLL block (--dlls). Off by default:
// the scan then reads nothing more than the report needs.
void set_dll_resolution(bool on);

// With --dlls-tree: the program (a Guardian name, completed with the
// defaults) whose tree of DLLs closes the report; none by default.
void set_dll_tree(std::optional<std::string> programName);

// The object files in error so far in the run under way, or in the last run:
// what its statistics show as "object files in error" (for a progress display).
guardian::INT32 object_files_in_error();

}  // namespace corveld
