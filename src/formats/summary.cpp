/*
 * Renders the run's header and summary records from a finished ScanResult through a json::Writer.
 * write_summary relies on the file-local helpers for each code's statistics and for each listed
 * library, with that library's explanation object when one was made. Some optional fields are
 * always written and become null when absent, such as code, explain and lib_template. Others
 * appear only with their option: since and changes with a baseline, dlls with --dlls. Every
 * begin_object or begin_array must be matched by its end in order, or the record would not nest
 * correctly.
 */
#include "formats/summary.h"

#include "formats/dll_json.h"
#include "formats/utc_time.h"
#include "report/program_codes.h"

namespace corveld {

namespace {

// One object keyed by the code's text, with each counter widened to long for the writer.
void write_code_stats(json::Writer& out, std::string_view code, const CODESTATS& stats) {
  out.key(code)
      .begin_object()
      .member("checked", static_cast<long>(stats.EXAMINED))
      .member("executables", static_cast<long>(stats.EXECUTABLES))
      .member("with_library", static_cast<long>(stats.WITHLIBRARY))
      .member("matching", static_cast<long>(stats.MATCHING))
      .end_object();
}

// Requires library.explanation to be set; write_library checks this before calling. An error of 0
// is written as null, not as 0. Here "programs" is every program that binds the library, while the
// library object's own "programs" counts only the listed ones.
void write_explanation(json::Writer& out, const LibraryEntry& library) {
  const LibraryExplanation& e = *library.explanation;
  out.key("explain").begin_object();
  out.key("stored").string_or_null(library.stored);
  out.member("resolved", e.resolved).member("reason", e.reason).member("text", e.text);
  out.key("error");
  if (e.error != 0) {
    out.value(static_cast<long>(e.error));
  } else {
    out.null();
  }
  out.key("steps").begin_array();
  for (const LibraryExplanation::Step& step : e.steps) {
    out.begin_object()
        .member("level", step.level)
        .member("name", step.name)
        .member("result", step.result)
        .end_object();
  }
  out.end_array();
  out.key("hints").begin_array();
  for (const std::string& hint : e.hints) out.value(hint);
  out.end_array();
  out.member("programs", library.programs);
  out.key("first_programs").begin_array();
  for (const std::string& name : library.firstPrograms) out.value(name);
  out.end_array();
  out.end_object();
}

void write_library(json::Writer& out, const ScanResult& result, const LibraryEntry& library) {
  out.begin_object()
      .member("name", library.name)
      .member("status", schema::status_name(library.status))
      .member("programs", library.listedPrograms);
  out.key("code");
  if (library.code) {
    out.value(static_cast<long>(*library.code));
  } else {
    out.null();
  }
  out.key("remote_status")
      .string_or_null(library.remoteStatus ? remote_status_name(*library.remoteStatus) : "");
  // Without a baseline the key is left out entirely rather than written as null.
  if (result.baseline != nullptr) out.key("since").string_or_null(library.since);
  if (library.explanation) {
    write_explanation(out, library);
  } else {
    out.key("explain").null();
  }
  out.end_object();
}

}  // namespace

void write_header(json::Writer& out, const ScanResult& result) {
  const ScannedSystem& system = result.system;
  const RunDescription& run = result.run;
  out.begin_object().member("type", "header").member("schema_version", schema::kVersion);
  out.key("program")
      .begin_object()
      .member("name", "corveld")
      .member("version", CORVELD_VERSION_TEXT)
      .end_object();
  out.key("system")
      .begin_object()
      .member("node", system.node)
      .member("number", system.number)
      .member("os", system.os)
      .end_object();
  // The fixed time of a reproducible report passes through here unchanged.
  out.member("time", utc_time_text(run.documentTime));
  out.member("image", run.image).member("file_template", run.fileTemplate);
  out.key("lib_template").string_or_null(run.libTemplate);
  out.key("options")
      .begin_object()
      .member("parameter_text", run.parameterText)
      .member("show_all", run.showAll)
      .member("show_missing", run.showMissing)
      .member("explain", run.options.explain);
  out.key("fail_on").begin_array();
  for (const std::string& kind : run.options.failOnKinds) out.value(kind);
  out.end_array();
  out.key("compare").string_or_null(result.baseline != nullptr ? result.baseline->path : "");
  out.key("volume").string_or_null(run.options.volume.value_or(""));
  out.member("infer_codes", run.options.inferCodes).member("jobs", run.options.jobs);
  // Written only when set, so a header made without --dlls has no dlls key at all.
  if (run.options.dlls) out.member("dlls", true);
  // The first end closes options and the second closes the header object.
  out.end_object().end_object();
}

void write_summary(json::Writer& out, const ScanResult& result) {
  out.begin_object()
      .member("type", "summary")
      .member("errors", static_cast<long>(result.totals.errorFiles));
  out.key("codes").begin_object();
  // Rows follow kProgramCodes, and totals.stats is read by the same row index, so the two must
  // stay in the same order.
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    write_code_stats(out, std::to_string(kProgramCodes[row].code), result.totals.stats[row]);
  }
  out.end_object();
  out.member("programs", result.programs).member("listed", result.listed);
  out.key("statuses").begin_object();
  for (const ProgramStatus status : schema::kStatuses) {
    out.member(schema::status_name(status), result.status_count(status));
  }
  out.end_object();
  out.key("libraries").begin_array();
  // In order of first listing, taken from listed_libraries.
  for (const LibraryEntry* library : result.listed_libraries()) {
    write_library(out, result, *library);
  }
  out.end_array();
  if (result.baseline != nullptr) {
    out.key("changes").begin_object();
    for (const schema::ChangeKind kind : schema::kChangeKinds) {
      out.member(schema::change_name(kind), result.change_count(kind));
    }
    out.member("same_templates", result.sameTemplates);
    out.end_object();
  }
  if (result.run.options.dlls) write_dll_summary(out, result);
  out.key("findings").begin_object();
  for (const FindingKindRow& row : kFindingKindTable) {
    // DLL finding kinds are omitted without --dlls, since no DLLs were resolved and their zero
    // counts would say nothing.
    if (row.withDlls && !result.run.options.dlls) continue;
    out.member(row.name, result.finding_count(row.kind));
  }
  out.end_object();
  // Lists, in kFindingKinds order, only the kinds that trigger under --fail-on, while findings
  // above counts every kind.
  out.key("fail_on_triggered").begin_array();
  for (const FindingKind kind : kFindingKinds) {
    if (result.findings.triggers(kind, result.run.options.failOn)) out.value(finding_name(kind));
  }
  out.end_array();
  // The status assumes nothing fails after the scan.
  out.member("exit_status", static_cast<long>(result.exit_status()));
  out.end_object();
}

}  // namespace corveld
