#include "launcher/hints.h"

#include <array>
#include <span>

#include "control/corveld.h"
#include "launcher/messages.h"
#include "parse/parser.h"

namespace corveld {

namespace {

std::string error_text(guardian::INT error) {
  std::string text = "error " + std::to_string(error);
  if (error == guardian::err::kInvalidName) text += ", not a valid file-name template";
  if (error == guardian::err::kBufferTooSmall) text += ", too long for a file name";
  return text;
}

}  // namespace

std::optional<std::string> template_hint(std::string_view parameterText) {
  if (parameterText.empty()) return std::nullopt;  // the program says the template is missing
  // The first token, split as the program splits the text.
  std::string text(parameterText);
  TokenTable tokens;
  PARSER(std::span(text), static_cast<guardian::INT>(text.size()), tokens, kSpecialChars, 0,
         kSeparatorChars, 1);
  const std::string_view fileTemplate = tokens.token(0);
  std::array<char, guardian::kMaxNameSize> resolved{};
  guardian::INT length = 0;
  const guardian::INT error = guardian::FILENAME_RESOLVE_(fileTemplate, resolved, length, 1);
  if (error == guardian::err::kOk) return std::nullopt;
  std::string hint = "corveld: the program file template \"" + shown(fileTemplate) +
                     "\" cannot be resolved (" + error_text(error) + "); no file was searched";
  if (fileTemplate.empty() || (fileTemplate.front() != '$' && fileTemplate.front() != '\\')) {
    hint +=
        "; a shell may have taken a $... out of a template in double quotes: put it in single "
        "quotes, as in corveld '$*.*.*'";
  }
  return hint;
}

std::optional<std::string> unlabelled_copy_hint(const guardian::ScanProgress& progress,
                                                bool codesInferred) {
  if (codesInferred || progress.filesFound == 0 || progress.programFiles != 0) return std::nullopt;
  return "corveld: none of the " + std::to_string(progress.filesFound) +
         " disk files found has code 100, 700 or 800: files copied without their \",code\" "
         "labels have code 0 and are passed over; copy them with their labels (name,800), or "
         "let --infer-codes give program files their codes";
}

}  // namespace corveld
