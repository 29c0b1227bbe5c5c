// What a run is to do, checked: the command line's values validated and
// completed from the environment, before anything is read or written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "launcher/command_line.h"

namespace corveld {

struct RunPlan {
  std::string image;                   // the system image's host path
  bool sampleImage = false;            // neither --system nor CORVELD_SYSTEM named one
  std::optional<std::string> volume;   // --volume
  std::optional<std::string> outName;  // /OUT; standard output when absent
  std::vector<std::string> words;      // of the parameter text
  int jobs = 1;                        // the read-ahead's workers and the process
  std::vector<OutputRequest> outputs;  // as given; none is the text report alone
  bool textShown = true;               // the text report keeps its place
  bool placeTaken = false;             // a report (text or machine) goes to the report's place
  FailOn failOn;
  std::vector<std::string> failOnKinds;  // as given
  std::optional<std::string> compare;    // the earlier report
  bool compareAny = false;               // of another system or templates too
  ProgressMode progress = ProgressMode::kAuto;
  bool inferCodes = false;
  bool followOutside = false;  // links of the image that lead out of it are followed
  bool explain = false;        // why libraries are missing or remote, on standard error
  bool reproducible = false;   // a whole document with a fixed time, no serial number
  bool quiet = false;          // no progress, no hints
  // A machine format, --fail-on, --compare, --explain or --quiet: the run
  // is a gate. It must scan, or end with status 2, and inspect a program
  // file, or end with status 3 (failOn names empty).
  bool scanRequired = false;
};

// The plan of a command line; throws LaunchError for what cannot work
// together, a wrong --jobs or CORVELD_JOBS, or no image to scan.
RunPlan plan_of(const CommandLine& line);

}  // namespace corveld
