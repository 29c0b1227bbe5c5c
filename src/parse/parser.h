// The parameter parser: splits a text into TOKENTABLE.
#pragma once

#include <optional>
#include <span>

#include "guardian/guardian.h"
#include "parse/tokentable.h"

namespace corveld {

// Splits paramText[0, paramLength) into tokens. specialChars[0, specialCount)
// each form a token of their own; separatorChars[0, separatorCount) separate
// like a blank. The two switches take effect by being supplied (their values
// are not examined). paramText is modified only while quoted blanks are
// protected and is restored before return. Reads and writes stay within the
// given spans: a paramLength beyond paramText.size() is cut to it.
void PARSER(std::span<char> paramText, INT paramLength, TokenTable& table,
            std::span<const char> specialChars, INT specialCount,
            std::span<const char> separatorChars, INT separatorCount,
            std::optional<INT> PROTECTQUOTEDBLANKS = std::nullopt,
            std::optional<INT> KEEPQUOTES = std::nullopt);

// Scan primitives over text starting at `start`: the index of the first byte
// that equals (UNTIL) / differs from (WHILE) c, or is 0. The end of the span
// counts as a byte 0. stopFlag, when given, is set to 0 on entry and to -1
// when the scan ended on a byte 0.
std::size_t EXTSCANUNTIL(std::span<const char> text, std::size_t start, char c,
                         INT* stopFlag = nullptr);
std::size_t EXTSCANWHILE(std::span<const char> text, std::size_t start, char c,
                         INT* stopFlag = nullptr);

}  // namespace corveld
