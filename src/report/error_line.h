// The line for a program file that cannot be inspected.
#pragma once

#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

// Builds in OUTLINE and writes "Can't open " and the file's name without the
// local node name, then from column 43 "File has wrong file code" for result -1
// or "File Error: " and the result (a minus sign and the magnitude when it is
// negative). strippedLength receives the shortened name's length.
void write_error_line(std::string_view objectName, INT result, INT& strippedLength);

}  // namespace corveld
