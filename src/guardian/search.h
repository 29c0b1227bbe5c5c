// The name searches of the process (FILENAME_FINDSTART_ and the rest are
// declared with the other procedures in guardian.h).
#pragma once

#include "guardian/search_hooks.h"

namespace guardian::detail {

// Finishes every name search.
void reset_searches();

// Whom the searches tell what they will deliver next; none by default.
void set_search_hooks(const SearchHooks& hooks);

}  // namespace guardian::detail
