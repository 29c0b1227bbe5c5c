// What a program file that could not be inspected means and what to do
// next: one table for every place that shows it (--explain, the audit page),
// keyed by what the report's error line says: the Guardian error, or the
// wrong file code, and the PAK line under error 13 of a code 100 file.
#pragma once

#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "report/scan_observer.h"

namespace corveld {

struct UnreadableAdvice {
  std::string_view meaning;  // what the error line says, in plain words
  std::string_view next;     // what the operator can do about it
};

// status is kWrongCode or kError; error is the Guardian error of kError;
// pakHint is the report's PAK line. An error number the table lacks gets a
// general advice that still names what to look up.
UnreadableAdvice unreadable_advice(ProgramStatus status, guardian::INT error, bool pakHint);

// The cause as a short label: "wrong file code", "error 48", "error 13,
// possibly a self-extracting PAK file".
std::string unreadable_label(ProgramStatus status, guardian::INT error, bool pakHint);

}  // namespace corveld
