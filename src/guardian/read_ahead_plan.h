// What the read-ahead is fed, from what the searches say they deliver next.
#pragma once

#include "guardian/search_hooks.h"

namespace guardian::detail {

// The hooks by which the searches feed the read-ahead, with nothing fed yet.
SearchHooks read_ahead_plan();

}  // namespace guardian::detail
