// Hints on standard error after a run, for what the report alone leaves
// unexplained, and the words that explain why a parameter text or its
// template cannot give a scan. The report itself stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "guardian/progress.h"
#include "report/program_codes.h"

namespace corveld {

// The program-file template (the parameter text's first token, split as the
// program splits the text) resolved on the attached system.
struct ResolvedTemplate {
  std::string given;     // as received
  std::string resolved;  // when error is 0
  guardian::INT error = 0;
};
ResolvedTemplate resolve_template(std::string_view parameterText);

// When the program-file template cannot be resolved: the template as
// received and the resolution error, and what a user may have typed: a
// Linux path (a template holding /), or a template in double quotes that
// a shell took a $... out of (one that starts with neither $ nor \).
// Nothing for an empty parameter text: the program says the template is
// missing. Without the leading "corveld: ", as it is a refusal too.
std::optional<std::string> template_hint(std::string_view parameterText);

// Why the program refuses the parameter text: the first word after the
// template that is none of the keywords LIB, SHOWMISSING and SHOWALL, or a
// LIB without its template. Nothing when every word is one of them.
std::optional<std::string> refused_word(std::string_view parameterText);

// The LIB template of a parameter text that the program takes, as the
// program keeps it (the last one given, cut to a file name's length); empty
// without LIB.
std::string lib_template(std::string_view parameterText);

// When a run found disk files but none of a program code (and codes
// were not inferred): files copied without their labels have code 0.
std::optional<std::string> unlabelled_copy_hint(const guardian::ScanProgress& progress,
                                                bool codesInferred);

// Why a run that found disk files inspected none of them, in one line: an
// unlabelled copy, files left code 0 by --infer-codes, or files of no code
// that a system of the series inspects.
std::string nothing_inspected_note(const guardian::ScanProgress& progress, bool codesInferred,
                                   Series series);

// When codes were inferred and files stayed code 0: how many, and that a
// code 100 program shows no code of its own.
std::optional<std::string> code_zero_note(const guardian::ScanProgress& progress,
                                          bool codesInferred);

}  // namespace corveld
