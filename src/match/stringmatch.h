// Whole-string template matching: "*" any run, "?" any byte.
#pragma once

#include <optional>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

constexpr INT kMatch = 2;
constexpr INT kNoMatch = 0;

// 2 match, 0 no match; -1 string omitted (null), -2 template omitted (null),
// -3 negative string length, -4 negative template length, tested in that order.
// CASESENSITIVE omitted or 0: ASCII letters compare regardless of case.
INT STRINGMATCH(const char* string, INT stringLength, const char* pattern, INT patternLength,
                std::optional<INT> CASESENSITIVE = std::nullopt);

// Extended templates with classes in braces; see the translated form below.
// Additional results: -5 wrong braces, -6 translation longer than 1024 bytes,
// -7 an item in braces that is not allowed. TRANSLATED nonzero: the template is
// already in translated form.
INT STRINGMATCHX(const char* string, INT stringLength, const char* pattern, INT patternLength,
                 std::optional<INT> CASESENSITIVE = std::nullopt,
                 std::optional<INT> TRANSLATED = std::nullopt);

}  // namespace corveld
