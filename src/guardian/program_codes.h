// The file codes of the program files: those the program inspects, whose
// heads are read ahead and which progress counts. The layer knows none of
// its own; the launcher hands them down before a run.
#pragma once

#include <span>

#include "guardian/guardian.h"

namespace guardian::detail {

void set_program_codes(std::span<const INT> codes);
bool is_program_code(INT fileCode);

}  // namespace guardian::detail
