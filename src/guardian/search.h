// The name searches of the process (FILENAME_FINDSTART_ and the rest are
// declared with the other procedures in guardian.h).
#pragma once

namespace guardian::detail {

// Finishes every name search.
void reset_searches();

}  // namespace guardian::detail
