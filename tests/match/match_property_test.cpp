// Both matchers held against a tabular matcher written here from the template
// languages' definitions, over generated templates and strings.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "match/extwildcard.h"
#include "match/stringmatch.h"

namespace corveld {
namespace {

// What one template item accepts.
enum class Kind { Literal, AnyByte, Letter, Digit, AnyRun, LetterRun, DigitRun };

// One position of a template; literal is read only when kind is Literal.
struct Item {
  Kind kind;
  char literal = 0;
};

// Only the 52 ASCII letters count, so bytes at or above 0x80 are never letters here.
bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
// Lower-cases an ASCII letter by setting bit 0x20, for example 'A' (0x41) becomes 'a' (0x61). Any
// other byte is returned unchanged, so '@' and '`' stay apart even though they differ only in that
// bit.
char fold(char c) {
  return ascii_letter(c) ? static_cast<char>(c | 0x20) : c;
}

bool is_run(Kind kind) {
  return kind == Kind::AnyRun || kind == Kind::LetterRun || kind == Kind::DigitRun;
}

// A single Letter also takes an apostrophe and a single Digit also takes a tilde, while the run
// kinds take only true letters or digits. Literals compare through fold only when caseInsensitive
// is set.
bool accepts(const Item& item, char s, bool caseInsensitive) {
  switch (item.kind) {
    case Kind::Literal:
      return caseInsensitive ? fold(s) == fold(item.literal) : s == item.literal;
    case Kind::AnyByte:
    case Kind::AnyRun:
      return true;
    case Kind::Letter:
      return ascii_letter(s) || s == '\'';
    case Kind::Digit:
      return ascii_digit(s) || s == '~';
    case Kind::LetterRun:
      return ascii_letter(s);
    case Kind::DigitRun:
      return ascii_digit(s);
  }
  return false;
}

// matched[k][p]: the first k string bytes match the first p items.
bool reference_match(const std::vector<Item>& items, std::string_view s, bool caseInsensitive) {
  const std::size_t n = s.size();
  const std::size_t m = items.size();
  std::vector<std::vector<bool>> matched(n + 1, std::vector<bool>(m + 1, false));
  matched[0][0] = true;
  // Rows go up in k, so both cells a step depends on are filled before the step reads them.
  for (std::size_t k = 0; k <= n; ++k) {
    for (std::size_t p = 1; p <= m; ++p) {
      const Item& item = items[p - 1];
      bool ok = false;
      if (is_run(item.kind)) {
        ok = matched[k][p - 1] ||
             (k > 0 && matched[k - 1][p] && accepts(item, s[k - 1], caseInsensitive));
      } else {
        ok = k > 0 && matched[k - 1][p - 1] && accepts(item, s[k - 1], caseInsensitive);
      }
      matched[k][p] = ok;
    }
  }
  return matched[n][m];
}

// A deterministic source of templates and strings.
class Generator {
 public:
  // A fixed seed replays the same templates and strings, so a failure repeats with the same seed.
  explicit Generator(unsigned seed) : random_(seed) {}

  // Returns a value from 0 to n-1; n must be at least 1.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

  // An extended template spelled out, with the items it stands for. Items
  // in braces are written in any of their spellings; classes also outside.
  std::pair<std::string, std::vector<Item>> extended_template(bool wildcardsOnly) {
    // Every spelling a brace group accepts, mapped to the item kind it stands for; letter case
    // does not change the kind.
    static const std::vector<std::pair<std::string, Kind>> inBraces = {
        {"?", Kind::AnyByte},    {"a", Kind::Letter},      {"A", Kind::Letter},
        {"n", Kind::Digit},      {"N", Kind::Digit},       {"*", Kind::AnyRun},
        {"..*", Kind::AnyRun},   {"..a", Kind::LetterRun}, {"..A", Kind::LetterRun},
        {"..n", Kind::DigitRun}, {"..N", Kind::DigitRun}};
    // The class bytes that stand for a class without braces.
    static const std::vector<std::pair<std::string, Kind>> outside = {
        {"?", Kind::AnyByte}, {"'", Kind::Letter},    {"~", Kind::Digit},
        {"*", Kind::AnyRun},  {"-", Kind::LetterRun}, {"+", Kind::DigitRun}};
    // Some of these bytes lie outside ASCII, and fold leaves them as they are.
    static const std::string literals = "aAbZz1.[\xC1\xE1";
    std::string text;
    std::vector<Item> items;
    // Between 0 and 8 pieces, so the empty template is generated too.
    const std::size_t count = below(9);
    for (std::size_t k = 0; k < count; ++k) {
      // Wildcards-only templates draw only brace groups and class bytes, never literals.
      const std::size_t choice = below(wildcardsOnly ? 2 : 3);
      if (choice == 0) {
        text += '{';
        // One to three items go into each brace group.
        for (std::size_t g = below(3) + 1; g > 0; --g) {
          const auto& [spelling, kind] = pick(inBraces);
          text += spelling;
          items.push_back({kind});
        }
        text += '}';
      } else if (choice == 1) {
        const auto& [spelling, kind] = pick(outside);
        text += spelling;
        items.push_back({kind});
      } else {
        const char c = literals[below(literals.size())];
        text += c;
        items.push_back({Kind::Literal, c});
      }
    }
    return {text, items};
  }

  // A simple template over wildcards and bytes that case folding must tell apart.
  std::string simple_template(bool wildcardsOnly) {
    // Includes braces and class bytes, which the simple matcher reads as plain bytes.
    static const std::string all = "**?aAbZ[{@`\xC1\xE1-+'~";
    const std::string_view from = wildcardsOnly ? std::string_view("*?") : std::string_view(all);
    std::string text;
    for (std::size_t k = below(9); k > 0; --k) text += from[below(from.size())];
    return text;
  }

  std::string string() {
    static const std::string bytes = "aAbBzZ19-+'~*?.[{@`\xC1\xE1";
    std::string text;
    for (std::size_t k = below(11); k > 0; --k) text += bytes[below(bytes.size())];
    return text;
  }

  // A string that the items accept, perhaps damaged in one byte.
  std::string instance(const std::vector<Item>& items) {
    static const std::string letters = "aQz";
    static const std::string digits = "05";
    std::string text;
    for (const Item& item : items) {
      const std::size_t repeat = is_run(item.kind) ? below(3) : 1;
      for (std::size_t r = 0; r < repeat; ++r) {
        switch (item.kind) {
          case Kind::Literal:
            text += below(2) ? item.literal : fold(item.literal);
            break;
          case Kind::Letter:
          case Kind::LetterRun:
            text += letters[below(letters.size())];
            break;
          case Kind::Digit:
          case Kind::DigitRun:
            text += digits[below(digits.size())];
            break;
          default:
            text += "x.?"[below(3)];
            break;
        }
      }
    }
    if (!text.empty() && below(3) == 0) text[below(text.size())] = '-';
    return text;
  }

 private:
  std::mt19937 random_;
};

// Only '*' and '?' are wildcards here; every other byte becomes a literal.
std::vector<Item> simple_items(std::string_view pattern) {
  std::vector<Item> items;
  for (const char c : pattern) {
    if (c == '*')
      items.push_back({Kind::AnyRun});
    else if (c == '?')
      items.push_back({Kind::AnyByte});
    else
      items.push_back({Kind::Literal, c});
  }
  return items;
}

// An absent cs is passed through as absent, and the table treats that as case-insensitive.
INT simple_call(std::string_view s, std::string_view t, std::optional<INT> cs) {
  return STRINGMATCH(s.data(), static_cast<INT>(s.size()), t.data(), static_cast<INT>(t.size()),
                     cs);
}

INT extended_call(std::string_view s, std::string_view t, std::optional<INT> cs,
                  std::optional<INT> translated) {
  return STRINGMATCHX(s.data(), static_cast<INT>(s.size()), t.data(), static_cast<INT>(t.size()),
                      cs, translated);
}

// These bytes name classes in the extended language but are plain bytes in the simple one.
bool has_class_byte(std::string_view t) {
  return t.find_first_of("-+'~") != std::string_view::npos;
}

// One round in four uses a wildcards-only template. Half the strings are random and half are built
// to fit the template.
TEST(MatchProperty, SimpleMatcherAgreesWithTheTable) {
  Generator gen(20100430);
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = gen.simple_template(round % 4 == 0);
    const std::string s = gen.below(2) ? gen.string() : gen.instance(simple_items(pattern));
    for (const std::optional<INT> cs : {std::optional<INT>{}, std::optional<INT>{1}}) {
      const bool expected = reference_match(simple_items(pattern), s, !cs.has_value());
      ASSERT_EQ(simple_call(s, pattern, cs), expected ? kMatch : kNoMatch)
          << "template '" << pattern << "' string '" << s << "'";
      // With translated set to 1 the extended matcher is expected to agree with the simple one
      // even when braces are present. Read untranslated, a brace would open a group, so that
      // comparison runs only on templates without '{'.
      if (!has_class_byte(pattern)) {
        // Without class bytes the extended matcher reads a template the same way.
        ASSERT_EQ(extended_call(s, pattern, cs, 1), simple_call(s, pattern, cs)) << pattern;
        if (pattern.find('{') == std::string::npos) {
          ASSERT_EQ(extended_call(s, pattern, cs, std::nullopt), simple_call(s, pattern, cs))
              << pattern;
        }
      }
    }
  }
}

// Each template is checked twice against the table: read as written, and read after its own
// translation with the translated flag set.
TEST(MatchProperty, ExtendedMatcherAgreesWithTheTable) {
  Generator gen(20100921);
  for (int round = 0; round < 20000; ++round) {
    const auto [pattern, items] = gen.extended_template(round % 4 == 0);
    const std::string s = gen.below(2) ? gen.string() : gen.instance(items);
    // The buffer is cut to the reported length after translation; every generated template must
    // translate without error.
    std::string translated(1024, '\0');
    INT translatedLength = 0;
    ASSERT_EQ(translate_extended_template(pattern, translated, translatedLength), 0) << pattern;
    translated.resize(static_cast<std::size_t>(translatedLength));
    for (const std::optional<INT> cs : {std::optional<INT>{}, std::optional<INT>{1}}) {
      const INT expected = reference_match(items, s, !cs.has_value()) ? kMatch : kNoMatch;
      ASSERT_EQ(extended_call(s, pattern, cs, std::nullopt), expected)
          << "template '" << pattern << "' string '" << s << "'";
      ASSERT_EQ(extended_call(s, translated, cs, 1), expected)
          << "translated '" << translated << "' string '" << s << "'";
    }
  }
}

}  // namespace
}  // namespace corveld
