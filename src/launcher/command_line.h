// The command line as the shell gives it: the options, read through one
// table that also gives the usage text, the OUT file and the words of the
// parameter text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "formats/run_options.h"
#include "launcher/progress.h"

namespace corveld {

// The options, and what only the launcher reads of the command line.
struct CommandLine {
  RunOptions options;
  std::optional<std::string> jobs;  // --jobs as given; the plan reads it
  ProgressMode progress = ProgressMode::kAuto;
  bool help = false;
  bool version = false;
};

// Reads the command line; throws LaunchError for an unknown option, a value
// that is missing or wrong, or a repeated /OUT. Options may stand anywhere
// ("--" ends them); /OUT is taken only before the first parameter word.
CommandLine parse_command_line(int argc, char** argv);

// The text of --help.
std::string usage_text();

// The parameter text's form, as the usage shows it.
inline constexpr std::string_view kParameterSyntax =
    "<f-template> [,LIB <l-template>] [,SHOWMISSING] [,SHOWALL]";

}  // namespace corveld
