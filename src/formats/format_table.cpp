/*
 * Holds the fixed table of report formats and the lookups over it. There is a row by exact name,
 * all rows as a span, and the names joined for messages. Each row names the factory that builds
 * its writer, except the text row.
 */
#include "formats/format_table.h"

#include <string>

namespace corveld {

// The writers, one file each.
std::unique_ptr<ReportWriter> make_json_lines_writer(LineSink& sink, const FormatChoice& choice);
// The factories are defined with their writers; these declarations let the table hold their
// addresses.
std::unique_ptr<ReportWriter> make_csv_writer(LineSink& sink, const FormatChoice& choice);
std::unique_ptr<ReportWriter> make_html_writer(LineSink& sink, const FormatChoice& choice);
std::unique_ptr<ReportWriter> make_dot_writer(LineSink& sink, const FormatChoice& choice);
std::unique_ptr<ReportWriter> make_cyclonedx_writer(LineSink& sink, const FormatChoice& choice);

namespace {

// The versions accepted after "cyclonedx@".
constexpr std::string_view kCycloneDxVersions[] = {"1.6", "1.5"};

// The text row has no factory (nullptr), so callers must check make before calling it. An empty
// versions span means no @VERSION is accepted.
constexpr FormatSpec kFormats[] = {
    {"text",
     FormatKind::kText,
     FileUse::kNever,
     "the operator's report (the default)",
     {},
     nullptr},
    {"jsonl",
     FormatKind::kStreaming,
     FileUse::kOptional,
     "JSON Lines: a header, a record per program file, a summary",
     {},
     make_json_lines_writer},
    {"csv",
     FormatKind::kStreaming,
     FileUse::kOptional,
     "CSV: a row per program file",
     {},
     make_csv_writer},
    {"html",
     FormatKind::kDocument,
     FileUse::kRequired,
     "a self-contained HTML audit page: findings, libraries, programs",
     {},
     make_html_writer},
    {"dot",
     FormatKind::kDocument,
     FileUse::kOptional,
     "a Graphviz graph: a cluster per library with the subvolumes that bind it",
     {},
     make_dot_writer},
    {"cyclonedx", FormatKind::kDocument, FileUse::kOptional,
     "CycloneDX JSON 1.6 (or cyclonedx@1.5): an SBOM of the programs and their libraries",
     kCycloneDxVersions, make_cyclonedx_writer},
};

}  // namespace

std::span<const FormatSpec> format_table() {
  // The span views a static array, so it stays valid for the whole run.
  return kFormats;
}

const FormatSpec* find_format(std::string_view name) {
  for (const FormatSpec& format : kFormats) {
    // The comparison is exact and case-sensitive, so the caller must strip any @VERSION first.
    if (format.name == name) return &format;
  }
  return nullptr;
}

std::string format_names() {
  std::string names;
  const std::size_t count = std::size(kFormats);
  for (std::size_t i = 0; i < count; ++i) {
    // Trace with six rows: "text, jsonl, csv, html, dot or cyclonedx". A single row would give
    // just its name.
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += kFormats[i].name;
  }
  return names;
}

}  // namespace corveld
