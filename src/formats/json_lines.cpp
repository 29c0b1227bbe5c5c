// JSON Lines: a header record, a record per program file as the scan goes
// (and one per program of the earlier report that is gone), a summary.
#include <memory>
#include <vector>

#include "formats/dll_json.h"
#include "formats/format_table.h"
#include "formats/json_writer.h"
#include "formats/program_fields.h"
#include "formats/report_writer.h"
#include "formats/summary.h"

namespace corveld {

namespace {

// Each record is built in the reused line_ buffer, which is cleared first, and written to the sink
// as one line.
class JsonLinesWriter final : public ReportWriter {
 public:
  explicit JsonLinesWriter(LineSink& sink) : ReportWriter(sink) {
    // The keys are prepared once in kProgramFields order, so keys_[i] always belongs to field i.
    for (const ProgramField& field : kProgramFields) keys_.emplace_back(field.name);
  }

  void begin(const ScanResult& result) override {
    line_.clear();
    json::Writer out(line_);
    // The header is the first line, before any program record.
    write_header(out, result);
    sink_.write_line(line_);
  }

  void program(const ScanResult& result, const ProgramView& program) override {
    line_.clear();
    json::Writer out(line_);
    out.begin_object().member("type", "program");
    for (std::size_t i = 0; i < kProgramFields.size(); ++i) {
      const ProgramField& field = kProgramFields[i];
      // Fields marked onlyWithCompare are left out when there is no baseline, so a record's keys
      // depend on --compare.
      if (field.onlyWithCompare && result.baseline == nullptr) continue;
      out.key(keys_[i]);
      write_value(out, field.value(program));
    }
    // With --dlls, the program's DLL data is added inside the same object, after the fields.
    if (result.run.options.dlls) write_program_dlls(out, program);
    out.end_object();
    sink_.write_line(line_);
  }

  // A program of the earlier report that is gone: the fields known of it.
  void removed(const ScanResult& /*result*/, std::string_view name,
               const BaselineProgram& old) override {
    // The view is built from the earlier report's record alone. Only fields marked kKnown are
    // written, so removed records carry fewer keys than program records.
    const ProgramView program = removed_program(name, old);
    line_.clear();
    json::Writer out(line_);
    out.begin_object().member("type", "removed");
    for (std::size_t i = 0; i < kProgramFields.size(); ++i) {
      const ProgramField& field = kProgramFields[i];
      if (field.ofRemoved != OfRemoved::kKnown) continue;
      out.key(keys_[i]);
      write_value(out, field.value(program));
    }
    out.end_object();
    sink_.write_line(line_);
  }

  void end(const ScanResult& result) override {
    // One record per DLL is written before the summary, only when --dlls was given and the totals
    // hold a DLL set.
    if (result.run.options.dlls && result.totals.dlls != nullptr) {
      for (const dlls::Dll& dll : result.totals.dlls->dlls()) {
        line_.clear();
        json::Writer out(line_);
        write_dll_record(out, *result.totals.dlls, dll);
        sink_.write_line(line_);
      }
    }
    line_.clear();
    json::Writer out(line_);
    // The summary is always the last line.
    write_summary(out, result);
    sink_.write_line(line_);
  }

 private:
  std::vector<json::PreparedKey> keys_;  // of kProgramFields, quoted once

  // Each value kind maps to the matching JSON type; kNull writes a JSON null.
  static void write_value(json::Writer& out, const FieldValue& value) {
    switch (value.kind) {
      case FieldValue::Kind::kNull:
        out.null();
        break;
      case FieldValue::Kind::kText:
        out.value(value.text);
        break;
      case FieldValue::Kind::kNumber:
        out.value(value.number);
        break;
      case FieldValue::Kind::kBool:
        out.value(value.truth);
        break;
    }
  }
};

}  // namespace

std::unique_ptr<ReportWriter> make_json_lines_writer(LineSink& sink,
                                                     const FormatChoice& /*choice*/) {
  // The format choice is ignored because JSON Lines takes no @VERSION.
  return std::make_unique<JsonLinesWriter>(sink);
}

}  // namespace corveld
