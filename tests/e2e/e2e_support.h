// Running the built corveld on images written by the tools, and comparing its
// whole output with expected reports kept in tests/e2e/data.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::testing {

// Runs corveld with --system image and the given words.
CommandResult run_corveld(const std::filesystem::path& image,
                          const std::vector<std::string>& words);

// The expected report of a case, from tests/e2e/data/<name>.txt. With
// CORVELD_UPDATE_EXPECTED=1 in the environment, `actual` is written there
// first (for reviewing a changed report as a diff).
std::string expected_report(const std::string& name, const std::string& actual);

}  // namespace corveld::testing
