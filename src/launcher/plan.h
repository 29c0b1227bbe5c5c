// What a run is to do, checked: the command line's values validated and
// completed from the environment, before anything is read or written.
#pragma once

#include <string>

#include "launcher/command_line.h"

namespace corveld {

struct RunPlan {
  RunOptions options;  // as the command line gave them; jobs completed, empty added for a gate
  std::string image;   // the system image's host path
  bool sampleImage = false;                     // neither --system nor CORVELD_SYSTEM named one
  ProgressMode progress = ProgressMode::kAuto;  // never under --quiet
  bool textShown = true;                        // the text report keeps its place
  bool placeTaken = false;  // a report (text or machine) goes to the report's place
  // A machine format, --fail-on, --compare, --explain or --quiet: the run
  // is a gate. It must scan, or end with status 2, and inspect a program
  // file, or end with status 3 (failOn names empty).
  bool scanRequired = false;
};

// The plan of a command line; throws LaunchError for what cannot work
// together, a wrong --jobs or CORVELD_JOBS, or no image to scan.
RunPlan plan_of(const CommandLine& line);

}  // namespace corveld
