// The fields of a program's record, listed once, in the schema's order: the
// JSON Lines writer, the CSV header and rows, and the schema's test all read
// this list.
#pragma once

#include <array>
#include <string_view>

#include "formats/scan_result.h"

namespace corveld {

// One field's value: JSON writes it as it is, CSV as text (null empty).
struct FieldValue {
  enum class Kind { kNull, kText, kNumber, kBool };
  Kind kind = Kind::kNull;
  std::string_view text;
  long long number = 0;
  bool truth = false;

  static FieldValue null() { return {}; }
  static FieldValue text_or_null(std::string_view t) {
    return t.empty() ? FieldValue{} : FieldValue{Kind::kText, t};
  }
  static FieldValue number_of(long long n) { return {Kind::kNumber, {}, n}; }
  static FieldValue boolean(bool b) { return {Kind::kBool, {}, 0, b}; }
  static FieldValue optional_boolean(std::optional<bool> b) {
    return b ? boolean(*b) : FieldValue{};
  }
};

struct ProgramField {
  std::string_view name;
  FieldValue (*value)(const ProgramView& program);
  bool onlyWithCompare = false;  // present only when a baseline is compared
};

inline constexpr std::array<ProgramField, 14> kProgramFields = {{
    {"name",
     [](const ProgramView& p) {
       return FieldValue{FieldValue::Kind::kText, p.name};
     }},
    {"shown_name",
     [](const ProgramView& p) {
       return FieldValue{FieldValue::Kind::kText, p.shownName};
     }},
    {"code", [](const ProgramView& p) { return FieldValue::number_of(p.code); }},
    {"path", [](const ProgramView& p) { return FieldValue::text_or_null(p.path); }},
    {"executable", [](const ProgramView& p) { return FieldValue::boolean(p.executable); }},
    {"status",
     [](const ProgramView& p) {
       return FieldValue{FieldValue::Kind::kText, schema::status_name(p.status)};
     }},
    {"library", [](const ProgramView& p) { return FieldValue::text_or_null(p.library); }},
    {"library_stored",
     [](const ProgramView& p) { return FieldValue::text_or_null(p.libraryStored); }},
    {"lib_matches",
     [](const ProgramView& p) { return FieldValue::optional_boolean(p.libMatches); }},
    {"error",
     [](const ProgramView& p) {
       return p.error == 0 ? FieldValue::null() : FieldValue::number_of(p.error);
     }},
    {"pak_hint", [](const ProgramView& p) { return FieldValue::boolean(p.pakHint); }},
    {"listed", [](const ProgramView& p) { return FieldValue::boolean(p.listed); }},
    {"change",
     [](const ProgramView& p) {
       return p.change ? FieldValue{FieldValue::Kind::kText, schema::change_name(*p.change)}
                       : FieldValue::null();
     },
     true},
    {"reason", [](const ProgramView& p) { return FieldValue::text_or_null(p.reason); }},
}};

}  // namespace corveld
