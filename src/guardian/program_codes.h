// The file codes of the program files: those the program inspects, whose
// heads are read ahead and which progress counts, and those that a file
// without a label gets from its content. The layer knows none of its own;
// the launcher hands them down before a run.
#pragma once

#include <span>

#include "guardian/guardian.h"

namespace guardian {

// The file codes of the programs that are ELF objects of big-endian data,
// by the object's class; 0 where no program is of that class.
struct ElfProgramCodes {
  INT class32 = 0;
  INT class64 = 0;
};

}  // namespace guardian

namespace guardian::detail {

void set_program_codes(std::span<const INT> codes);
bool is_program_code(INT fileCode);

}  // namespace guardian::detail
