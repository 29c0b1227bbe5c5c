// --explain for people: the libraries that are missing, on another node or no
// program file, grouped by cause (a node, volume or subvolume that the image
// lacks, or one library), the cause with the most programs first; then the
// program files that could not be inspected, by error, each with what it
// means and what to do next.
#pragma once

#include <string>
#include <vector>

#include "formats/scan_result.h"

namespace corveld {

// One block per cause: a line "N programs bind ...: why (first: ...)" and a
// line per hint; then a line per cause of unreadable program files. Names are shown as the report
// shows them; a byte that is no printable ASCII is shown as \xNN.
std::vector<std::string> explanation_lines(const ScanResult& result);

}  // namespace corveld
