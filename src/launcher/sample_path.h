// Where the sample system and the report schema lie: beside the program in a
// build tree, under the installed data directory for an installed program.
// Found from the program's own place, so that no path of the build is part
// of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corveld {

// The sample system's candidates for a program at exePath: the build tree's
// `<dir>/sample-system`, then the installed `<dir>/<dataFromBin>`, where
// dataFromBin is the data directory relative to the program's directory.
struct SampleCandidates {
  std::string besideProgram;
  std::string installed;
};
SampleCandidates sample_candidates(std::string_view exePath, std::string_view dataFromBin);

// The sample system of the running program: the first candidate that is a
// directory; when none is, the installed one (a message then names it).
// Nothing when the program's own path cannot be read.
std::optional<std::string> sample_system_path();

// Whether image is the running program's sample system (either candidate),
// by the directory's identity, whatever name leads to it.
bool is_sample_system(const std::string& image);

// The JSON Lines schema of the running program: beside it in a build tree,
// else the installed one.
std::string report_schema_path();

}  // namespace corveld
