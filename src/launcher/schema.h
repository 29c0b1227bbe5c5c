// The names that the machine reports (JSON Lines and CSV) and their schema,
// docs/report.schema.json, share with the reader of an earlier report.
#pragma once

#include <string_view>

#include "report/scan_observer.h"

namespace corveld::schema {

// A new field raises the minor number, a removed or renamed one the major;
// docs/report.schema.json changes with it.
constexpr std::string_view kVersion = "1.0";
constexpr std::string_view kMajor = kVersion.substr(0, kVersion.find('.'));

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

constexpr ProgramStatus kStatuses[] = {
    ProgramStatus::kBound,     ProgramStatus::kMissing,       ProgramStatus::kRemote,
    ProgramStatus::kNoLibrary, ProgramStatus::kNotExecutable, ProgramStatus::kWrongCode,
    ProgramStatus::kError,
};

}  // namespace corveld::schema
