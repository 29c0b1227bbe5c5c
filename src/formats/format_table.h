// The report's formats, one row each: what --format takes, what --help says
// of it, and how its writer is made. Option parsing, the usage text, the
// error texts and the set of outputs all read this table.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "formats/report_writer.h"
#include "formats/run_options.h"

namespace corveld {

enum class FormatKind {
  kText,       // the operator's report, written by the program itself
  kStreaming,  // a record per program as the scan goes
  kDocument,   // one document written when the scan ends
};

enum class FileUse {
  kNever,     // goes where the report goes (standard output or /OUT)
  kOptional,  // =FILE or where the report goes
  kRequired,  // only to =FILE
};

struct FormatSpec {
  std::string_view name;
  FormatKind kind;
  FileUse file;
  std::string_view help;                       // one line for --help
  std::span<const std::string_view> versions;  // accepted after @; empty: none
  std::unique_ptr<ReportWriter> (*make)(LineSink& sink, const FormatChoice& choice);
};

std::span<const FormatSpec> format_table();

// The row of a format's name (without any @VERSION), or nullptr.
const FormatSpec* find_format(std::string_view name);

// The names of every format, "text, jsonl or csv", for messages.
std::string format_names();

}  // namespace corveld
