// Arbitrary bytes as the parameter text. The first byte chooses the switches
// and a set of special characters; the rest is the text, parsed with the
// program's separators. The table must come out sound and the caller's text
// unchanged, apart from marker bytes read as blanks.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "parse/parser.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_table(const corveld::TokenTable& table) {
  int count = 0;
  for (const corveld::TokenEntry& entry : table.TOKENENTRY) {
    if (entry.TOKENLEN == 0) break;
    check(entry.TOKENLEN > 0 && entry.TOKENADDR >= 0);
    const int end = entry.TOKENADDR + entry.TOKENLEN;
    check(end < corveld::kTokenTextSize);
    const char after = table.TOKENTEXT[static_cast<std::size_t>(end)];
    check(after == ' ' || after == '\0');
    check(table.token(count).size() == static_cast<std::size_t>(entry.TOKENLEN));
    ++count;
  }
  check(table.TOKENCOUNT == count);
  for (std::size_t i = static_cast<std::size_t>(count); i < table.TOKENENTRY.size(); ++i) {
    check(table.TOKENENTRY[i].TOKENLEN == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<corveld::INT>::max())) return 0;
  std::vector<char> text(input.begin(), input.end());
  static constexpr std::string_view kSpecials[] = {"  ", "=", "=(),", "\""};
  const std::string_view specials = kSpecials[(mode >> 2) & 3];
  const corveld::INT specialCount = (mode & 0x10) ? static_cast<corveld::INT>(specials.size()) : 0;
  const std::optional<corveld::INT> protect =
      (mode & 1) ? std::optional<corveld::INT>(0) : std::nullopt;
  const std::optional<corveld::INT> keep =
      (mode & 2) ? std::optional<corveld::INT>(1) : std::nullopt;

  corveld::TokenTable table;
  corveld::PARSER(text, static_cast<corveld::INT>(text.size()), table, specials, specialCount, ", ",
                  1, protect, keep);
  check_table(table);
  for (std::size_t i = 0; i < text.size(); ++i) {
    check(text[i] == input[i] || (input[i] == '\xFF' && text[i] == ' ' && protect.has_value()));
  }
  // Consuming the table always ends.
  for (int drops = 0; table.TOKENENTRY[0].TOKENLEN != 0; ++drops) {
    check(drops < corveld::kMaxTokens);
    corveld::DOWNSHIFTPOINTERS(table, corveld::kMaxTokens, 1);
    check_table(table);
  }
  return 0;
}
