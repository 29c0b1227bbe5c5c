// Whole-string template matching for names and keywords.
#include "match/stringmatch.h"

#include <array>
#include <string_view>

#include "match/extwildcard.h"
#include "match/template_nfa.h"

namespace corveld {

namespace {

constexpr std::size_t kTranslationArea = 1024;

// The parameter tests shared by both matchers, in the order that decides the
// result when several fail. 0 when the call is sound.
INT check_call(const char* string, INT stringLength, const char* pattern, INT patternLength) {
  if (string == nullptr) return -1;
  if (pattern == nullptr) return -2;
  if (stringLength < 0) return -3;
  if (patternLength < 0) return -4;
  return 0;
}

bool case_insensitive(std::optional<INT> caseSensitive) {
  return !caseSensitive.has_value() || *caseSensitive == 0;
}

// Matches the whole string against the whole template in the given language.
template <typename Language>
INT match_whole(std::string_view string, std::string_view pattern, bool caseInsensitive) {
  // MATCH: 0 when the first i string bytes match the first j template bytes.
  const auto MATCH = [&](std::size_t i, std::size_t j) {
    return match_detail::match_prefixes<Language>(string, pattern, i, j, caseInsensitive);
  };
  return MATCH(string.size(), pattern.size()) == 0 ? kMatch : kNoMatch;
}

}  // namespace

INT STRINGMATCH(const char* string, INT stringLength, const char* pattern, INT patternLength,
                std::optional<INT> CASESENSITIVE) {
  if (const INT error = check_call(string, stringLength, pattern, patternLength)) return error;
  return match_whole<match_detail::SimpleLanguage>(
      std::string_view(string, static_cast<std::size_t>(stringLength)),
      std::string_view(pattern, static_cast<std::size_t>(patternLength)),
      case_insensitive(CASESENSITIVE));
}

INT STRINGMATCHX(const char* string, INT stringLength, const char* pattern, INT patternLength,
                 std::optional<INT> CASESENSITIVE, std::optional<INT> TRANSLATED) {
  if (const INT error = check_call(string, stringLength, pattern, patternLength)) return error;
  std::string_view translated(pattern, static_cast<std::size_t>(patternLength));
  std::array<char, kTranslationArea> work;
  if (!TRANSLATED.has_value() || *TRANSLATED == 0) {
    INT workLength = 0;
    if (const INT error = translate_extended_template(translated, work, workLength)) return error;
    translated = std::string_view(work.data(), static_cast<std::size_t>(workLength));
  }
  return match_whole<match_detail::ExtendedLanguage>(
      std::string_view(string, static_cast<std::size_t>(stringLength)), translated,
      case_insensitive(CASESENSITIVE));
}

}  // namespace corveld
