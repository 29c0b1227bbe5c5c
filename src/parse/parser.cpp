// The parameter parser: normalises the parameter text into the token table's
// text area and splits it at blanks.
#include "parse/parser.h"

#include <algorithm>
#include <cstddef>

namespace corveld {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
// Stands in for a protected blank while the text is split.
constexpr char kMarker = static_cast<char>(0xFF);

// The first `count` bytes of a span, with a count of 0 or less meaning none
// and a count beyond the span cut to it.
template <typename T>
std::span<T> leading(std::span<T> bytes, INT count) {
  const auto wanted = static_cast<std::size_t>(std::max<INT>(count, 0));
  return bytes.first(std::min(wanted, bytes.size()));
}

// One call of PARSER; the members are its steps and see its arguments.
class Parser {
 public:
  Parser(std::span<char> text, TokenTable& table, std::span<const char> specials,
         std::span<const char> separators, bool protectQuotedBlanks, bool keepQuotes)
      : text_(text),
        table_(table),
        specials_(specials),
        separators_(separators),
        protectQuotedBlanks_(protectQuotedBlanks),
        keepQuotes_(keepQuotes) {}

  void run() {
    table_.TOKENCOUNT = 0;
    if (protectQuotedBlanks_) {
      const auto quotes = std::count(text_.begin(), text_.end(), kQuote);
      evenQuoteCount_ = static_cast<std::size_t>(quotes) & ~std::size_t{1};
      if (evenQuoteCount_ != 0) MARKBLANKSBETWEENQUOTATIONMARKS(text_);
    }
    FORMATPARSESTRING();
    split();
    if (evenQuoteCount_ != 0) {
      RESTOREBLANKS(text_);
      for (const TokenEntry& entry : table_.TOKENENTRY) {
        if (entry.TOKENLEN == 0) break;
        RESTOREBLANKS(std::span<char>(table_.TOKENTEXT)
                          .subspan(static_cast<std::size_t>(entry.TOKENADDR),
                                   static_cast<std::size_t>(entry.TOKENLEN)));
      }
    }
  }

 private:
  // Copies the text into TOKENTEXT: quotation marks removed (unless kept),
  // special characters set apart by blanks and separators turned into blanks
  // outside quotes, a byte 0 ending the text early. TOKENTEXT always ends
  // with its byte 0: text that would not fit before it is not stored.
  void FORMATPARSESTRING() {
    auto& out = table_.TOKENTEXT;
    std::size_t at = 0;
    const auto store = [&](char c) {
      if (at + 1 < out.size()) out[at++] = c;
    };
    bool quoted = false;
    for (const char c : text_) {
      if (c == '\0') break;
      // Inside quotes every byte is taken as it is.
      if (!keepQuotes_ && c == kQuote) {
        quoted = !quoted;
      } else if (!quoted && CHARACTERKNOWN(c, specials_)) {
        store(kBlank);
        store(c);
        store(kBlank);
      } else if (!quoted && CHARACTERKNOWN(c, separators_)) {
        store(kBlank);
      } else {
        store(c);
      }
    }
    out[at] = '\0';
  }

  // Fills the entries from the front; after the first empty one the rest
  // are empty too, and tokens after the 50th are not looked for.
  void split() {
    auto& entries = table_.TOKENENTRY;
    std::size_t next = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      TokenEntry& entry = entries[i];
      if (i > 0 && entries[i - 1].TOKENLEN == 0) {
        entry.TOKENLEN = 0;
        continue;
      }
      INT length = 0;
      entry.TOKENADDR = static_cast<INT>(PARSE(next, length));
      entry.TOKENLEN = length;
      if (length > 0) ++table_.TOKENCOUNT;
      next = static_cast<std::size_t>(entry.TOKENADDR) + static_cast<std::size_t>(length);
    }
  }

  // The position of the next token in TOKENTEXT from `start`, its length in
  // `length` (0 when only blanks remain).
  std::size_t PARSE(std::size_t start, INT& length) const {
    length = 0;
    const std::span<const char> text(table_.TOKENTEXT);
    INT endOfText = 0;
    const std::size_t begin = EXTSCANWHILE(text, start, kBlank, &endOfText);
    if (endOfText != 0) return begin;
    const std::size_t end = EXTSCANUNTIL(text, begin, kBlank);
    length = static_cast<INT>(end - begin);
    return begin;
  }

  // Blanks between paired quotation marks become the marker; a last unpaired
  // quotation mark opens nothing.
  void MARKBLANKSBETWEENQUOTATIONMARKS(std::span<char> text) const {
    std::size_t remaining = evenQuoteCount_;
    bool inside = false;
    for (char& c : text) {
      if (c == kQuote) {
        if (--remaining == 0) return;
        inside = !inside;
      } else if (c == kBlank && inside) {
        c = kMarker;
      }
    }
  }

  static void RESTOREBLANKS(std::span<char> text) {
    std::replace(text.begin(), text.end(), kMarker, kBlank);
  }

  static bool CHARACTERKNOWN(char c, std::span<const char> set) {
    return std::find(set.begin(), set.end(), c) != set.end();
  }

  std::span<char> text_;
  TokenTable& table_;
  std::span<const char> specials_;
  std::span<const char> separators_;
  bool protectQuotedBlanks_;
  bool keepQuotes_;
  std::size_t evenQuoteCount_ = 0;
};

// The scan shared by both primitives: the first byte from `start` for which
// `stops` holds, or the first byte 0, or the end of the text.
template <typename Stops>
std::size_t scan(std::span<const char> text, std::size_t start, INT* stopFlag, Stops stops) {
  if (stopFlag != nullptr) *stopFlag = 0;
  std::size_t at = std::min(start, text.size());
  while (at < text.size() && text[at] != '\0' && !stops(text[at])) ++at;
  if (stopFlag != nullptr && (at == text.size() || text[at] == '\0')) *stopFlag = -1;
  return at;
}

}  // namespace

std::size_t EXTSCANUNTIL(std::span<const char> text, std::size_t start, char c, INT* stopFlag) {
  return scan(text, start, stopFlag, [c](char b) { return b == c; });
}

std::size_t EXTSCANWHILE(std::span<const char> text, std::size_t start, char c, INT* stopFlag) {
  return scan(text, start, stopFlag, [c](char b) { return b != c; });
}

void PARSER(std::span<char> paramText, INT paramLength, TokenTable& table,
            std::span<const char> specialChars, INT specialCount,
            std::span<const char> separatorChars, INT separatorCount,
            std::optional<INT> PROTECTQUOTEDBLANKS, std::optional<INT> KEEPQUOTES) {
  Parser parser(leading(paramText, paramLength), table, leading(specialChars, specialCount),
                leading(separatorChars, separatorCount), PROTECTQUOTEDBLANKS.has_value(),
                KEEPQUOTES.has_value());
  parser.run();
}

}  // namespace corveld
