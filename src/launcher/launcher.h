// The launcher: turns the command line into a system and a startup message,
// then runs the program to its stop.
#pragma once

namespace corveld {

// Returns the process exit status: 0 normal stop, 1 abnormal stop (its
// termination text on standard error), 2 a launcher error (one message on
// standard error).
int launch(int argc, char** argv);

}  // namespace corveld
