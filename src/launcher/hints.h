// Hints on standard error after a run, for what the report alone leaves
// unexplained. The report itself stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "guardian/progress.h"

namespace corveld {

// When the program-file template (the parameter text's first token) cannot
// be resolved on the attached system: the template as received and the
// resolution error, and, for one that starts with neither $ nor \, that a
// shell may have taken a $... out of it.
std::optional<std::string> template_hint(std::string_view parameterText);

// When a run found disk files but none of code 100, 700 or 800 (and codes
// were not inferred): files copied without their labels have code 0.
std::optional<std::string> unlabelled_copy_hint(const guardian::ScanProgress& progress,
                                                bool codesInferred);

}  // namespace corveld
