// The launcher: turns the command line into a system and a startup message,
// then runs the program to its stop.
#pragma once

#include "launcher/launch_error.h"
#include "launcher/startup_message.h"
#include "util/exit_status.h"

namespace corveld {

// Runs the command line to its end and returns the process exit status.
int launch(int argc, char** argv);

}  // namespace corveld
