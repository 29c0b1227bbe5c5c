// The startup message that TACL would send the program: the default volume,
// the IN and OUT files in internal form and the parameter text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corveld {

// The parameter text: the words joined with single blanks, as TACL passes them.
std::string parameter_text(const std::vector<std::string>& words);

// The startup message for the parameter words (joined by blanks) and an OUT
// file name (standard output when absent), on the attached system. Throws
// LaunchError when the text does not fit or the name is not a file name.
std::string make_startup_message(const std::vector<std::string>& words,
                                 const std::optional<std::string>& outName);

}  // namespace corveld
