// The audit page: one self-contained HTML file, written when the scan ends.
// The page (html_page.html) is static; what the report lists goes into it
// once, as JSON, and the page's own script draws from it, a library's
// programs only when the library is opened or the page is printed.
#include "formats/html.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "formats/format_table.h"
#include "formats/html_page.h"
#include "formats/json_writer.h"
#include "formats/report_writer.h"
#include "formats/summary.h"
#include "formats/utc_time.h"
#include "report/program_codes.h"
#include "report/unreadable_advice.h"

namespace corveld {

namespace {

std::string_view library_status_word(ProgramStatus status) {
  if (status == ProgramStatus::kMissing) return "missing";
  if (status == ProgramStatus::kRemote) return "remote";
  return "present";
}

void write_explanation(json::Writer& out, const LibraryExplanation& explanation) {
  out.begin_object()
      .member("reason", explanation.reason)
      .member("resolved", explanation.resolved)
      .member("text", explanation.text);
  out.key("steps").begin_array();
  for (const LibraryExplanation::Step& step : explanation.steps) {
    out.begin_object()
        .member("level", step.level)
        .member("name", step.name)
        .member("result", step.result)
        .end_object();
  }
  out.end_array().key("hints").begin_array();
  for (const std::string& hint : explanation.hints) out.value(hint);
  out.end_array().end_object();
}

// The libraries the report lists (after LIB and SHOWMISSING), as the
// summary gives them, with the programs it lists of each.
void write_libraries(json::Writer& out, const std::vector<const LibraryEntry*>& listed) {
  out.key("libraries").begin_array();
  for (const LibraryEntry* library : listed) {
    out.begin_object()
        .member("name", library->name)
        .member("status", library_status_word(library->status))
        .member("programs", library->listedPrograms)
        .member("stored", library->stored);
    if (library->explanation) {
      out.key("explanation");
      write_explanation(out, *library->explanation);
    }
    out.end_object();
  }
  out.end_array();
}

// For each library of the result, its index among the listed ones, or -1.
std::vector<long> page_indexes(const ScanResult& result,
                               const std::vector<const LibraryEntry*>& listed) {
  std::vector<long> indexes(result.libraries.size(), -1);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    indexes[static_cast<std::size_t>(listed[i] - result.libraries.data())] = static_cast<long>(i);
  }
  return indexes;
}

// The index of an unreadable program's cause in ScanResult::unreadable.
long cause_of(const ScanResult& result, const ProgramView& program) {
  const auto at = std::find_if(result.unreadable.begin(), result.unreadable.end(),
                               [&program](const UnreadableCause& c) {
                                 return c.status == program.status && c.error == program.error &&
                                        c.pakHint == program.pakHint;
                               });
  return static_cast<long>(at - result.unreadable.begin());
}

// The listed programs that bind a library, as [file, subvolume, library, code]
// with the subvolumes listed once, and the ones that could not be read, as
// [name, code, status, error, cause].
void write_programs(json::Writer& out, const ScanResult& result,
                    const std::vector<long>& pageIndexes) {
  std::vector<std::string_view> subvolumes;
  std::unordered_map<std::string_view, long> subvolumeIndex;
  std::vector<ProgramView> unreadable;
  out.key("programs").begin_array();
  for (std::size_t i = 0; i < result.kept.size(); ++i) {
    const ProgramView program = result.kept.at(i, result.libraries);
    if (!program.listed) continue;
    if (program.status == ProgramStatus::kError || program.status == ProgramStatus::kWrongCode) {
      unreadable.push_back(program);
    }
    const std::int32_t bound = result.kept.library_of(i);
    const long library = bound < 0 ? -1 : pageIndexes[static_cast<std::size_t>(bound)];
    if (library < 0) continue;
    const std::size_t dot = program.shownName.rfind('.');
    const std::string_view subvolume =
        dot == std::string_view::npos ? std::string_view{} : program.shownName.substr(0, dot);
    const auto [at, added] = subvolumeIndex.try_emplace(subvolume, subvolumeIndex.size());
    if (added) subvolumes.push_back(subvolume);
    out.begin_array()
        .value(program.shownName.substr(dot == std::string_view::npos ? 0 : dot + 1))
        .value(at->second)
        .value(library)
        .value(static_cast<long>(program.code))
        .end_array();
  }
  out.end_array().key("subvolumes").begin_array();
  for (const std::string_view subvolume : subvolumes) out.value(subvolume);
  out.end_array().key("unreadable").begin_array();
  for (const ProgramView& program : unreadable) {
    out.begin_array()
        .value(program.shownName)
        .value(static_cast<long>(program.code))
        .value(schema::status_name(program.status))
        .value(static_cast<long>(program.error))
        .value(cause_of(result, program))
        .end_array();
  }
  out.end_array();
}

// What each cause of unreadable files means and what to do, as --explain
// says it.
void write_advice(json::Writer& out, const ScanResult& result) {
  out.key("advice").begin_array();
  for (const UnreadableCause& cause : result.unreadable) {
    const UnreadableAdvice advice = unreadable_advice(cause.status, cause.error, cause.pakHint);
    out.begin_object()
        .member("label", unreadable_label(cause.status, cause.error, cause.pakHint))
        .member("meaning", advice.meaning)
        .member("next", advice.next)
        .member("programs", cause.programs)
        .end_object();
  }
  out.end_array();
}

class HtmlWriter final : public ReportWriter {
 public:
  using ReportWriter::ReportWriter;

  bool needs_programs() const override { return true; }

  void end(const ScanResult& result) override {
    sink_.write_lines(html_page::kHead);
    line_ = R"(<script type="application/json" id="data">)";
    write_page_data(line_, result, utc_time_text(result.run.documentTime));
    line_ += "</script>";
    sink_.write_line(line_);
    sink_.write_lines(html_page::kTail);
  }
};

}  // namespace

void escape_for_script_element(std::string& json, std::size_t from) {
  std::string escaped;
  escaped.reserve(json.size() - from);
  for (std::size_t i = from; i < json.size(); ++i) {
    switch (json[i]) {
      case '<':
        escaped += "\\u003c";
        break;
      case '>':
        escaped += "\\u003e";
        break;
      case '&':
        escaped += "\\u0026";
        break;
      default:
        escaped += json[i];
    }
  }
  json.replace(from, std::string::npos, escaped);
}

void write_page_data(std::string& out, const ScanResult& result, std::string_view writtenAt) {
  const std::size_t from = out.size();
  json::Writer data(out);
  data.begin_object().member("written", writtenAt);
  data.key("codes").begin_array();
  const PerProgramCode<bool> inspected = codes_inspected_on(result.system.series);
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    if (inspected[row]) data.value(std::to_string(kProgramCodes[row].code));
  }
  data.end_array();
  data.key("header");
  write_header(data, result);
  data.key("summary");
  write_summary(data, result);
  const std::vector<const LibraryEntry*> listed = result.listed_libraries();
  write_libraries(data, listed);
  write_programs(data, result, page_indexes(result, listed));
  write_advice(data, result);
  data.end_object();
  // <, > and & stand only inside strings, where their escapes mean the same.
  escape_for_script_element(out, from);
}

std::unique_ptr<ReportWriter> make_html_writer(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<HtmlWriter>(sink);
}

}  // namespace corveld
