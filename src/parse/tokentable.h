// The parameter tokens of the startup text, consumed from the front.
#pragma once

#include <array>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

constexpr int kMaxTokens = 50;
constexpr int kTokenTextSize = 1024;

// A token's position is an index into TOKENTEXT, so it stays valid while
// entries shift.
struct TokenEntry {
  INT TOKENADDR = 0;
  INT TOKENLEN = 0;
};

struct TokenTable {
  INT TOKENCOUNT = 0;
  std::array<char, kTokenTextSize> TOKENTEXT{};
  std::array<TokenEntry, kMaxTokens> TOKENENTRY{};

  // The bytes of entry i (empty when its TOKENLEN is 0 or less).
  std::string_view token(int i) const;
};

// The run's single table, filled by PARSER and consumed by the scan driver.
extern TokenTable TOKENTABLE;

// Removes `drop` entries from the front of the first `entries` entries, then
// recounts TOKENCOUNT.
void DOWNSHIFTPOINTERS(TokenTable& table, INT entries, INT drop);

}  // namespace corveld
