/*
 * Gives reasons and hints in words for a parameter text that cannot produce a scan, or for a scan
 * that inspected nothing. Each function splits the text with the program's own `PARSER`, so the
 * tokens are those the program sees; token 0 is the file template. `resolve_template` and
 * `refused_word` explain refusals up front. `lib_template` reproduces the LIB template the program
 * keeps. The progress-based notes pick, in a fixed order, the one explanation that fits the file
 * counts.
 */
#include "launcher/hints.h"

#include <array>
#include <span>

#include "control/corveld.h"
#include "launcher/messages.h"
#include "parse/parser.h"
#include "report/program_codes.h"
#include "util/ascii.h"

namespace corveld {

namespace {

// Two resolution errors get a plain-words reason appended; every other error shows only its
// number.
std::string error_text(guardian::INT error) {
  std::string text = "error " + std::to_string(error);
  if (error == guardian::err::kInvalidName) text += ", not a valid file-name template";
  if (error == guardian::err::kBufferTooSmall) text += ", too long for a file name";
  return text;
}

// The tokens of a parameter text, split as the program splits it.
TokenTable tokens_of(std::string_view parameterText) {
  // `PARSER` takes a writable span, so it works on a copy and the caller's text is never touched.
  std::string text(parameterText);
  TokenTable tokens;
  PARSER(std::span(text), static_cast<guardian::INT>(text.size()), tokens, kSpecialChars, 0,
         kSeparatorChars, 1);
  return tokens;
}

bool is_keyword(std::string_view word, std::string_view keyword) {
  return ascii::equal_ignoring_case(word, keyword);
}

}  // namespace

ResolvedTemplate resolve_template(std::string_view parameterText) {
  const TokenTable tokens = tokens_of(parameterText);
  ResolvedTemplate result;
  result.given = std::string(tokens.token(0));
  // On failure `resolved` stays empty and only the error is kept.
  std::array<char, guardian::kMaxNameSize> resolved{};
  guardian::INT length = 0;
  result.error = guardian::FILENAME_RESOLVE_(result.given, resolved, length, 1);
  if (result.error == guardian::err::kOk) {
    result.resolved.assign(resolved.data(), static_cast<std::size_t>(length));
  }
  return result;
}

std::optional<std::string> template_hint(std::string_view parameterText) {
  if (parameterText.empty()) return std::nullopt;  // the program says the template is missing
  const ResolvedTemplate fileTemplate = resolve_template(parameterText);
  if (fileTemplate.error == guardian::err::kOk) return std::nullopt;
  std::string hint = "the program file template \"" + shown(fileTemplate.given) +
                     "\" cannot be resolved (" + error_text(fileTemplate.error) +
                     "); no file was searched";
  const std::string_view given = fileTemplate.given;
  // For example, "src/a.o" gets the Linux-path hint, "*.*.*" gets the shell-quoting hint, and
  // "$V.S.F" gets no added hint.
  if (given.find('/') != std::string_view::npos) {
    hint +=
        "; give the image with --system DIR; the template names Guardian files "
        "($VOL.SUBVOL.FILE)";
  } else if (given.empty() || (given.front() != '$' && given.front() != '\\')) {
    hint +=
        "; a shell may have taken a $... out of a template in double quotes: put it in single "
        "quotes, as in corveld '$*.*.*'";
  }
  return hint;
}

std::optional<std::string> refused_word(std::string_view parameterText) {
  const TokenTable tokens = tokens_of(parameterText);
  // Index 0 is the template and is skipped. For example, "$A.B.C LIB" fails at the final LIB
  // because no library template follows it.
  for (int i = 1; i < tokens.TOKENCOUNT; ++i) {
    const std::string_view word = tokens.token(i);
    if (is_keyword(word, "SHOWALL") || is_keyword(word, "SHOWMISSING")) continue;
    if (!is_keyword(word, "LIB")) {
      return "\"" + shown(word) + "\" is none of LIB, SHOWMISSING and SHOWALL";
    }
    if (i + 1 >= tokens.TOKENCOUNT) return "\"" + shown(word) + "\" needs a library template";
    ++i;  // the library template
  }
  return std::nullopt;
}

std::string lib_template(std::string_view parameterText) {
  const TokenTable tokens = tokens_of(parameterText);
  std::string libTemplate;
  // The `i + 1` bound skips a trailing LIB with no template. Each LIB overwrites the last, so
  // "$X.*.* LIB $A.* LIB $B.*" yields "$B.*".
  for (int i = 1; i + 1 < tokens.TOKENCOUNT; ++i) {
    if (!is_keyword(tokens.token(i), "LIB")) continue;
    ++i;
    libTemplate = tokens.token(i).substr(0, guardian::kMaxNameSize);
  }
  return libTemplate;
}

std::optional<std::string> unlabelled_copy_hint(const guardian::ScanProgress& progress,
                                                bool codesInferred) {
  // Fires only when files were found, none was a program file, and codes were not inferred.
  if (codesInferred || progress.filesFound == 0 || progress.programFiles != 0) return std::nullopt;
  return "corveld: none of the " + std::to_string(progress.filesFound) +
         " disk files found has code " + program_code_list(CodeSelection::kEvery) +
         ": files copied without their \",code\" "
         "labels have code 0 and are passed over; copy them with their labels (name,800), or "
         "let --infer-codes give program files their codes";
}

std::string nothing_inspected_note(const guardian::ScanProgress& progress, bool codesInferred,
                                   Series series) {
  // The notes are tried in order, and the first that applies is the only one returned.
  if (std::optional<std::string> hint = unlabelled_copy_hint(progress, codesInferred)) {
    return std::move(*hint);
  }
  if (progress.programFiles == 0) {
    if (std::optional<std::string> note = code_zero_note(progress, codesInferred)) {
      return std::move(*note);
    }
  }
  std::string codes;
  const PerProgramCode<bool> inspected = codes_inspected_on(series);
  // Lists only the codes that this series inspects, joined with " or ", for example "100 or 800"
  // when those two rows are inspected.
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    if (!inspected[row]) continue;
    codes += (codes.empty() ? "" : " or ") + std::to_string(kProgramCodes[row].code);
  }
  return "corveld: none of the " + std::to_string(progress.filesFound) +
         " disk files found is a program file of a code this system inspects (" + codes + ")";
}

std::optional<std::string> code_zero_note(const guardian::ScanProgress& progress,
                                          bool codesInferred) {
  // Applies only to a run with inferred codes where some files stayed code 0; a count of 1
  // switches the wording to singular.
  if (!codesInferred || progress.codeZero == 0) return std::nullopt;
  const std::string count = std::to_string(progress.codeZero);
  return "corveld: --infer-codes: " + count + (progress.codeZero == 1 ? " file" : " files") +
         " without a \",code\" label stayed code 0 and " +
         (progress.codeZero == 1 ? "was" : "were") +
         " passed over: only an ELF object shows its code (" +
         program_code_list(CodeSelection::kElf, ", ") +
         "); a code 100 program needs its label (name,100)";
}

}  // namespace corveld
