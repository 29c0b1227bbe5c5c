// The read-ahead's promise, checked on whole runs: a run reading one file at
// a time and a run with workers give the same exit status, standard output,
// standard error and report files, byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corveld::testing {

// Which machine formats a comparison writes besides the text report: every
// one, or JSON Lines alone (which holds every program's record, for a large
// image where the other renderings of the same records only cost time).
enum class Formats { kEvery, kJsonLines };

// Runs the built program on image with the options and parameter words,
// once with --jobs 1 and once with workers, the machine formats written to
// files as well as the text report to standard output, and expects both
// runs to give the same bytes everywhere (the "jobs" the headers state and
// the time the audit page was written aside).
void expect_same_with_and_without_workers(const std::filesystem::path& image,
                                          const std::vector<std::string>& options,
                                          const std::vector<std::string>& words,
                                          Formats formats = Formats::kEvery);

}  // namespace corveld::testing
