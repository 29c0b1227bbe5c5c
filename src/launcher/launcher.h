// The launcher: turns the command line into a system and a startup message,
// then runs the program to its stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_error.h"
#include "util/exit_status.h"

namespace corveld {

// Runs the command line to its end and returns the process exit status.
int launch(int argc, char** argv);

// The startup message for the parameter words (joined by blanks) and an OUT
// file name (standard output when absent), on the attached system. Throws
// LaunchError when the text does not fit or the name is not a file name.
std::string make_startup_message(const std::vector<std::string>& words,
                                 const std::optional<std::string>& outName);

}  // namespace corveld
