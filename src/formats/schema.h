// The names that the machine reports and their schema,
// docs/report.schema.json, share with the reader of an earlier report: the
// schema's version, the statuses of a program and the kinds of change.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "report/scan_observer.h"

namespace corveld::schema {

// A new field raises the minor number, a removed or renamed one the major;
// docs/report.schema.json changes with it.
constexpr std::string_view kVersion = "2.2";
constexpr std::string_view kMajor = kVersion.substr(0, kVersion.find('.'));

// The major versions an earlier report may have for --compare: the program
// records that a comparison reads are the same in each.
constexpr bool reads_major(std::string_view major) {
  return major == "1" || major == kMajor;
}
constexpr std::string_view kMajorsRead = "1.x and 2.x";

inline constexpr std::array kStatuses = {
    ProgramStatus::kBound,     ProgramStatus::kMissing,       ProgramStatus::kRemote,
    ProgramStatus::kNoLibrary, ProgramStatus::kNotExecutable, ProgramStatus::kWrongCode,
    ProgramStatus::kError,
};

constexpr std::string_view status_name(ProgramStatus status) {
  switch (status) {
    case ProgramStatus::kBound:
      return "bound";
    case ProgramStatus::kMissing:
      return "missing";
    case ProgramStatus::kRemote:
      return "remote";
    case ProgramStatus::kNoLibrary:
      return "no_library";
    case ProgramStatus::kNotExecutable:
      return "not_executable";
    case ProgramStatus::kWrongCode:
      return "wrong_code";
    case ProgramStatus::kError:
      return "error";
  }
  return "error";
}

constexpr std::optional<ProgramStatus> status_named(std::string_view name) {
  for (const ProgramStatus status : kStatuses) {
    if (status_name(status) == name) return status;
  }
  return std::nullopt;
}

// The statuses a library can have: those of the executables that bind it.
constexpr bool is_library_status(std::string_view name) {
  return name == status_name(ProgramStatus::kBound) ||
         name == status_name(ProgramStatus::kMissing) ||
         name == status_name(ProgramStatus::kRemote);
}

// What changed of a program against the earlier report.
enum class ChangeKind { kAdded, kRemoved, kLibraryChanged, kStatusChanged };

inline constexpr std::array kChangeKinds = {ChangeKind::kAdded, ChangeKind::kRemoved,
                                            ChangeKind::kLibraryChanged,
                                            ChangeKind::kStatusChanged};

constexpr std::string_view change_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded:
      return "added";
    case ChangeKind::kRemoved:
      return "removed";
    case ChangeKind::kLibraryChanged:
      return "library_changed";
    case ChangeKind::kStatusChanged:
      return "status_changed";
  }
  return "added";
}

}  // namespace corveld::schema
