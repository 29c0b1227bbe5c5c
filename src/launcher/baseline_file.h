// The earlier report named by --compare, read from its host file.
#pragma once

#include <string>

#include "formats/baseline.h"

namespace corveld {

// The largest earlier report read: about seven million program records.
inline constexpr long long kMaxBaselineBytes = 2LL * 1024 * 1024 * 1024;

// Reads the report at path: only a regular file (a FIFO or a device is
// refused before anything is read from it) of at most kMaxBaselineBytes.
// Throws LaunchError naming the file and the fault.
Baseline read_baseline_file(const std::string& path);

}  // namespace corveld
