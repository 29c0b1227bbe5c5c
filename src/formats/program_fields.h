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
  bool ofRemoved = false;        // known of a program of the earlier report that is gone
};

inline constexpr std::array<ProgramField, 16> kProgramFields = {{
    {.name = "name",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, p.name};
         },
     .ofRemoved = true},
    {.name = "shown_name",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, p.shownName};
         },
     .ofRemoved = true},
    {.name = "code",
     .value = [](const ProgramView& p) { return FieldValue::number_of(p.code); },
     .ofRemoved = true},
    {.name = "path",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.path); }},
    {.name = "executable",
     .value = [](const ProgramView& p) { return FieldValue::boolean(p.executable); }},
    {.name = "status",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, schema::status_name(p.status)};
         },
     .ofRemoved = true},
    {.name = "library",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.library); },
     .ofRemoved = true},
    {.name = "library_stored",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.libraryStored); }},
    {.name = "lib_matches",
     .value = [](const ProgramView& p) { return FieldValue::optional_boolean(p.libMatches); }},
    {.name = "error",
     .value =
         [](const ProgramView& p) {
           return p.error == 0 ? FieldValue::null() : FieldValue::number_of(p.error);
         }},
    {.name = "pak_hint",
     .value = [](const ProgramView& p) { return FieldValue::boolean(p.pakHint); }},
    {.name = "listed", .value = [](const ProgramView& p) { return FieldValue::boolean(p.listed); }},
    {.name = "reason",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.reason); }},
    {.name = "change",
     .value =
         [](const ProgramView& p) {
           return p.change ? FieldValue{FieldValue::Kind::kText, schema::change_name(*p.change)}
                           : FieldValue::null();
         },
     .onlyWithCompare = true,
     .ofRemoved = true},
    {.name = "previous_status",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.previousStatus); },
     .onlyWithCompare = true,
     .ofRemoved = true},
    {.name = "previous_library",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.previousLibrary); },
     .onlyWithCompare = true,
     .ofRemoved = true},
}};

}  // namespace corveld
