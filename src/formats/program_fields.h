// The fields of a program's record, listed once, in the schema's order: the
// JSON Lines writer, the CSV header and rows, and the schema's test all read
// this list, for the records of programs scanned and of programs gone alike.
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

// What a record of a program of the earlier report that the scan did not
// find again holds of a field.
enum class OfRemoved {
  kUnknown,   // not known of it: empty in a CSV row, left out of a JSON record
  kKnown,     // as the earlier report had it
  kRepeated,  // repeats a known field (the previous status is its status): in
              // CSV's fixed columns, left out of a JSON record
};

struct ProgramField {
  std::string_view name;
  FieldValue (*value)(const ProgramView& program);
  bool onlyWithCompare = false;  // present only when a baseline is compared
  OfRemoved ofRemoved = OfRemoved::kUnknown;
};

inline constexpr std::array<ProgramField, 16> kProgramFields = {{
    {.name = "name",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, p.name};
         },
     .ofRemoved = OfRemoved::kKnown},
    {.name = "shown_name",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, p.shownName};
         },
     .ofRemoved = OfRemoved::kKnown},
    {.name = "code",
     .value = [](const ProgramView& p) { return FieldValue::number_of(p.code); },
     .ofRemoved = OfRemoved::kKnown},
    {.name = "path",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.path); }},
    {.name = "executable",
     .value = [](const ProgramView& p) { return FieldValue::boolean(p.executable); }},
    {.name = "status",
     .value =
         [](const ProgramView& p) {
           return FieldValue{FieldValue::Kind::kText, schema::status_name(p.status)};
         },
     .ofRemoved = OfRemoved::kKnown},
    {.name = "library",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.library); },
     .ofRemoved = OfRemoved::kKnown},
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
     .ofRemoved = OfRemoved::kKnown},
    {.name = "previous_status",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.previousStatus); },
     .onlyWithCompare = true,
     .ofRemoved = OfRemoved::kRepeated},
    {.name = "previous_library",
     .value = [](const ProgramView& p) { return FieldValue::text_or_null(p.previousLibrary); },
     .onlyWithCompare = true,
     .ofRemoved = OfRemoved::kRepeated},
}};

// A program of the earlier report that is gone, as the fields read it: what
// that report had of it, its change "removed".
inline ProgramView removed_program(std::string_view name, const BaselineProgram& old) {
  ProgramView view;
  view.name = name;
  view.shownName = old.shownName;
  view.code = old.code;
  view.status = schema::status_named(old.status).value_or(ProgramStatus::kError);
  view.library = old.library ? std::string_view(*old.library) : std::string_view();
  view.change = schema::ChangeKind::kRemoved;
  view.previousStatus = old.status;
  view.previousLibrary = view.library;
  return view;
}

}  // namespace corveld
