// The last step of every inspector: the library's name as the file holds it,
// completed to a fully qualified, upshifted name in LIBNAME.
#pragma once

#include <string_view>

#include "objinfo/objinfo.h"

namespace corveld::objinfo {

// FILENAME_RESOLVE_ of name into LIBNAME with options 1. LIBNAMELEN gets the
// resolved length, or 0 when the resolve fails (what a failed resolve leaves
// in its length output is not a name). Returns the resolve's error.
INT resolve_library_name(const ObjInfoParams& params, std::string_view name);

}  // namespace corveld::objinfo
