// The token table: the run's parameter tokens, consumed from the front.
#include "parse/tokentable.h"

#include <algorithm>

namespace corveld {

TokenTable TOKENTABLE;

std::string_view TokenTable::token(int i) const {
  if (i < 0 || i >= kMaxTokens) return {};
  const TokenEntry& entry = TOKENENTRY[static_cast<std::size_t>(i)];
  if (entry.TOKENLEN <= 0 || entry.TOKENADDR < 0 || entry.TOKENADDR >= kTokenTextSize) return {};
  const auto start = static_cast<std::size_t>(entry.TOKENADDR);
  const std::size_t length =
      std::min(static_cast<std::size_t>(entry.TOKENLEN), TOKENTEXT.size() - start);
  return std::string_view(TOKENTEXT.data() + start, length);
}

void DOWNSHIFTPOINTERS(TokenTable& table, INT entries, INT drop) {
  const int used = std::clamp<int>(entries, 0, kMaxTokens);
  // After `used` drops every entry in use is empty; further drops change nothing.
  const int drops = std::clamp<int>(drop, 0, std::max(used, 1));
  auto& entry = table.TOKENENTRY;
  for (int d = 0; d < drops && used > 0; ++d) {
    for (int j = 0; j + 1 < used; ++j) {
      entry[static_cast<std::size_t>(j)] = entry[static_cast<std::size_t>(j) + 1];
    }
    entry[static_cast<std::size_t>(used - 1)].TOKENLEN = 0;
  }
  table.TOKENCOUNT = 0;
  for (const TokenEntry& e : entry) {
    if (e.TOKENLEN == 0) break;
    ++table.TOKENCOUNT;
  }
}

}  // namespace corveld
