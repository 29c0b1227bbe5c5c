/*
 * Writes one CSV cell: it escapes bytes, prefixes a quote to a formula start, and quotes the cell
 * when needed.
 */
#include "formats/csv_text.h"

namespace corveld {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

bool escaped(unsigned char c) {
  return c < 0x20 || c >= 0x7F;
}

bool formula_start(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@';
}

}  // namespace

void append_csv_text(std::string& out, std::string_view text) {
  const bool quoted = text.find_first_of(",\"") != std::string_view::npos;
  if (quoted) out += '"';
  if (!text.empty() && formula_start(text.front())) out += '\'';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool backslashBeforeU = c == '\\' && i + 1 < text.size() && text[i + 1] == 'u';
    if (escaped(c) || backslashBeforeU) {
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    } else {
      // A quote is doubled, so a,"b becomes "a,""b".
      if (c == '"') out += '"';
      out += static_cast<char>(c);
    }
  }
  if (quoted) out += '"';
}

}  // namespace corveld
