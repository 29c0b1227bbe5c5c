// The command line as the shell gives it: the options, read through one
// table that also gives the usage text, the OUT file and the words of the
// parameter text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "formats/scan_result.h"
#include "launcher/progress.h"

namespace corveld {

// One form of the report and where it goes; no file is the report's place.
struct OutputRequest {
  const FormatSpec* format = nullptr;
  FormatChoice choice;
  std::string formatName;  // as given, @VERSION included
  std::optional<std::string> file;
};

struct CommandLine {
  std::optional<std::string> system;
  std::optional<std::string> volume;
  std::optional<std::string> outName;
  std::optional<std::string> jobs;
  std::vector<std::string> words;
  std::vector<OutputRequest> outputs;
  std::vector<std::string> failOnKinds;
  FailOn failOn;
  std::optional<std::string> compare;
  bool compareAny = false;  // --compare takes a report of another system or templates
  ProgressMode progress = ProgressMode::kAuto;
  bool inferCodes = false;
  bool followOutside = false;
  bool explain = false;
  bool reproducible = false;
  bool quiet = false;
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
