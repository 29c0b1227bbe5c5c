// The changes against an earlier report as people read them after the text
// report: the counts, then the changes grouped by cause, largest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/scan_result.h"

namespace corveld {

// The lines of the block, without newlines; at most kShownCauses causes.
std::vector<std::string> change_lines(const ScanResult& result);

// The line that says the earlier report scanned other templates, or nothing.
std::optional<std::string> template_note(const ScanResult& result);

inline constexpr std::size_t kShownCauses = 20;

}  // namespace corveld
