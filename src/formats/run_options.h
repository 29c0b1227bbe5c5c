// The options of a run, as the command line gives them: read once, checked
// and completed by the launcher's plan, and recorded into the scan's result,
// whose reports state them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/findings.h"

namespace corveld {

struct FormatSpec;  // a row of the format table (format_table.h)

// What --format named beyond the format: its version (FORMAT@VERSION).
struct FormatChoice {
  std::string_view version;  // one of the row's versions; its first without @
};

// One form of the report and where it goes; no file is the report's place.
struct OutputRequest {
  const FormatSpec* format = nullptr;
  FormatChoice choice;
  std::string formatName;  // as given, @VERSION included
  std::optional<std::string> file;
};

// How much the graph (--format dot) draws: every library with its
// subvolumes, a summary by volume, or whichever keeps it readable.
enum class GraphDetail { kAuto, kFull, kSummary };

struct RunOptions {
  std::optional<std::string> system;   // --system, as given
  std::optional<std::string> volume;   // --volume
  std::optional<std::string> outName;  // /OUT; standard output when absent
  std::vector<std::string> words;      // of the parameter text
  std::vector<OutputRequest> outputs;  // as given; none is the text report alone
  FailOn failOn;
  std::vector<std::string> failOnKinds;  // as given
  std::optional<std::string> compare;    // the earlier report
  bool compareAny = false;               // of another system or templates too
  int jobs = 1;  // the read-ahead's workers and the process: the plan's, from --jobs or else
  bool inferCodes = false;
  bool followOutside = false;           // links of the image that lead out of it are followed
  bool explain = false;                 // why libraries are missing or remote, on standard error
  bool dlls = false;                    // the DLLs of native programs are resolved
  std::optional<std::string> dllsTree;  // --dlls-tree: the program whose tree closes the report
  bool reproducible = false;            // a whole document with a fixed time, no serial number
  bool quiet = false;                   // no progress, no hints
  GraphDetail graphDetail = GraphDetail::kAuto;
};

}  // namespace corveld
