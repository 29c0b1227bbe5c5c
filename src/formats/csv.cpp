// CSV (RFC 4180): a header row and a row per program file, as the scan goes.
#include <array>
#include <charconv>
#include <memory>

#include "formats/csv_text.h"
#include "formats/format_table.h"
#include "formats/program_fields.h"
#include "formats/report_writer.h"

namespace corveld {

namespace {

constexpr std::string_view kStatusField = "status";

class CsvWriter final : public ReportWriter {
 public:
  using ReportWriter::ReportWriter;

  void begin(const ScanResult& result) override {
    start_row();
    for (const ProgramField& field : kProgramFields) {
      if (field.onlyWithCompare && result.baseline == nullptr) continue;
      field_text(field.name);
    }
    end_row();
  }

  void program(const ScanResult& result, const ProgramView& program) override {
    start_row();
    for (const ProgramField& field : kProgramFields) {
      if (field.onlyWithCompare && result.baseline == nullptr) continue;
      field_value(field.value(program));
    }
    end_row();
  }

  // A program of the earlier report that is gone: the fields known of it,
  // the others empty. Its status is `removed` (the one it had is in
  // previous_status), so that a filter on a status never counts a program
  // that is no longer there.
  void removed(const ScanResult& /*result*/, std::string_view name,
               const BaselineProgram& old) override {
    const ProgramView view = removed_program(name, old);
    start_row();
    for (const ProgramField& field : kProgramFields) {
      if (field.name == kStatusField) {
        field_text(schema::change_name(schema::ChangeKind::kRemoved));
      } else {
        field_value(field.ofRemoved == OfRemoved::kUnknown ? FieldValue::null()
                                                           : field.value(view));
      }
    }
    end_row();
  }

 private:
  void field_value(const FieldValue& value) {
    switch (value.kind) {
      case FieldValue::Kind::kNull:
        field_text({});
        break;
      case FieldValue::Kind::kText:
        field_text(value.text);
        break;
      case FieldValue::Kind::kNumber: {
        std::array<char, 24> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), value.number).ptr;
        field_text({digits.data(), static_cast<std::size_t>(end - digits.data())});
        break;
      }
      case FieldValue::Kind::kBool:
        field_text(value.truth ? "true" : "false");
        break;
    }
  }

  void start_row() {
    line_.clear();
    firstField_ = true;
  }

  // A field: printable text only, quoted when it holds a comma or quote
  // (csv_text).
  void field_text(std::string_view text) {
    if (!firstField_) line_ += ',';
    firstField_ = false;
    append_csv_text(line_, text);
  }

  // Rows end in CR LF; the sink adds the LF.
  void end_row() {
    line_ += '\r';
    sink_.write_line(line_);
  }

  bool firstField_ = true;
};

}  // namespace

std::unique_ptr<ReportWriter> make_csv_writer(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<CsvWriter>(sink);
}

}  // namespace corveld
