// The scan driver: options, header, scan loop, library lines, statistics.
#pragma once

namespace corveld {

// Reads the template and options from TOKENTABLE, walks the matching files and
// writes the report through OUTLINE and TWRITE.
void ACTION();

}  // namespace corveld
