// Extended templates: translation into the one-byte form and matching.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "match/extwildcard.h"
#include "match/stringmatch.h"

namespace corveld {
namespace {

// Wraps STRINGMATCHX. With translated left out the template is read in its extended form and
// translated before matching, as it is for 0. The value 1 takes the template as already
// translated.
INT extended(std::string_view string, std::string_view pattern,
             std::optional<INT> caseSensitive = std::nullopt,
             std::optional<INT> translated = std::nullopt) {
  return STRINGMATCHX(string.data(), static_cast<INT>(string.size()), pattern.data(),
                      static_cast<INT>(pattern.size()), caseSensitive, translated);
}

// The translated form, or the error code as text.
std::string translate(std::string_view pattern, std::size_t area = 1024) {
  // The area is the output room handed to the translator. Its default of 1024 equals the limit
  // STRINGMATCHX shows in TranslationAreaLimit, where 1024 translated bytes fit and 1025 give -6.
  std::string out(area, '\0');
  // -99 marks the length as unwritten, so the error branch can check that a failed translation
  // leaves it alone.
  INT length = -99;
  const INT result = translate_extended_template(pattern, std::span<char>(out), length);
  if (result != 0) {
    EXPECT_EQ(length, -99) << "length written on error for '" << pattern << "'";
    return "error " + std::to_string(result);
  }
  // Only the first length bytes hold the translation; the rest of the area stays zero.
  return out.substr(0, static_cast<std::size_t>(length));
}

struct Row {
  std::string_view pattern;
  std::string_view string;
  bool matches;
};

void expect_rows(std::initializer_list<Row> rows, std::optional<INT> caseSensitive = std::nullopt,
                 std::optional<INT> translated = std::nullopt) {
  for (const Row& row : rows) {
    EXPECT_EQ(extended(row.string, row.pattern, caseSensitive, translated),
              row.matches ? kMatch : kNoMatch)
        << "template '" << row.pattern << "' string '" << row.string << "'";
  }
}

// Inside braces, n is one digit and a is one letter, while "..n" and "..a" are runs of zero or
// more of them; "*" and "?" keep their meaning. So "{a..n}" wants a letter and then any digits,
// accepting "A123" but not "12" or "". Outside braces the translated bytes act directly: "'" is a
// letter, "~" a digit, "-" a letter run and "+" a digit run. "'" and "~" also accept their own
// byte, but "-" and "+" do not, so "A-B" rejects "A-B".
TEST(StringMatchX, ClassesAndRuns) {
  expect_rows({{"{nn}", "12", true},
               {"{nn}", "1A", false},
               {"{nn}", "123", false},
               {"{nn}", "1", false},
               {"SYS{nn}", "SYS01", true},
               {"SYS{nn}", "sys01", true},
               {"SYS{nn}", "SYS1", false},
               {"{..a}{..n}", "ABC12", true},
               {"{..a}{..n}", "ABC", true},
               {"{..a}{..n}", "12", true},
               {"{..a}{..n}", "", true},
               {"{..a}{..n}", "1A", false},
               {"{..a}{..n}", "ABC12X", false},
               {"{a..n}", "A", true},
               {"{a..n}", "A123", true},
               {"{a..n}", "", false},
               {"{a..n}", "12", false},
               {"{..a}", "ABC", true},
               {"{..a}", "AB1", false},
               {"{..a}", "a-b", false},
               {"{*}", "", true},
               {"{*}", "any thing", true},
               {"{?}", "x", true},
               {"{?}", "", false},
               // Outside braces the class bytes act directly.
               {"A-B", "AB", true},
               {"A-B", "AXYZB", true},
               {"A-B", "A-B", false},
               {"'", "q", true},
               {"'", "'", true},
               {"'", "1", false},
               {"~", "7", true},
               {"~", "~", true},
               {"~", "x", false},
               {"+", "+", false},
               {"", "", true},
               {"", "x", false},
               // A class byte of the string is an ordinary byte of it.
               {"*{a}", "x'", true},
               {"{..a}*", "-", true}});
}

// In case mode 1, class items still accept letters of either case, and only ordinary letters such
// as "SYS" must agree exactly. The default-mode rows after it show that non-letter pairs 32 apart
// stay distinct.
TEST(StringMatchX, CaseModeTouchesOrdinaryLettersOnly) {
  expect_rows({{"{a}", "a", true},
               {"{a}", "Z", true},
               {"{..a}", "aBc", true},
               {"SYS{nn}", "sys01", false},
               {"SYS{nn}", "SYS01", true}},
              1);
  expect_rows({{"[", "{", false}, {"\xC1", "\xE1", false}, {"^", "~", false}});
}

// Translation merges stars into one, and adjacent runs of one class into one byte, but a letter
// run and a digit run stay apart, as the unchanged "*-+*" shows. Upper- and lower-case class
// letters translate alike, and empty braces vanish. "\?" is the C++ escape for "?", written so
// that the two question marks cannot start a trigraph.
TEST(StringMatchX, Translation) {
  struct T {
    std::string_view pattern;
    std::string_view translated;
  };
  for (const T& row : std::initializer_list<T>{
           {"*{*}", "*"},
           {"**", "*"},
           {"{..*}", "*"},
           {"{..a..a}", "-"},
           {"{..a}-", "-"},
           {"-{..a}", "-"},
           {"{..A}{..a}", "-"},
           {"{..n}++{..N}", "+"},
           {"*-+*", "*-+*"},
           {"{?aAnN}", "?''~~"},
           {"{a..n}", "'+"},
           {"$SYSTEM.SYS{nn}.*", "$SYSTEM.SYS~~.*"},
           {"$SYSTEM.{a..a}.{..*}", "$SYSTEM.'-.*"},
           {"A**{n}", "A*~"},
           {"?\?''~~", "?\?''~~"},
           {"{}", ""},
           {"", ""},
       }) {
    EXPECT_EQ(translate(row.pattern), row.translated) << row.pattern;
  }
}

// -5 is an unbalanced brace and -7 a bad item inside braces; the first error met decides. "{x"
// gives -7 because x is rejected before the missing "}" is noticed. "{a" reaches the end with a
// good item and gives -5. "A}{x}" gives -5 because the stray "}" comes ahead of the bad item.
// STRINGMATCHX and the translator give the same code.
TEST(StringMatchX, TemplateErrors) {
  struct E {
    std::string_view pattern;
    INT error;
  };
  for (const E& row : std::initializer_list<E>{{"{x}", -7},
                                               {"{.}", -7},
                                               {"{..b}", -7},
                                               {"{..", -7},
                                               {"{.a}", -7},
                                               {"{..}", -7},
                                               {"{x", -7},
                                               {"{a.}", -7},
                                               {"{", -5},
                                               {"}", -5},
                                               {"{{}", -5},
                                               {"{a}}", -5},
                                               {"A}{x}", -5},
                                               {"{a", -5}}) {
    EXPECT_EQ(extended("x", row.pattern), row.error) << row.pattern;
    EXPECT_EQ(translate(row.pattern), "error " + std::to_string(row.error)) << row.pattern;
  }
}

TEST(StringMatchX, TranslationAreaLimit) {
  const std::string full(1024, 'x');
  EXPECT_EQ(extended(full, full), kMatch);
  EXPECT_EQ(extended(full + "x", full + "x"), -6);
  // Braces and collapsed run bytes take no room.
  EXPECT_EQ(extended(full, std::string(1023, 'x') + "{n}"), kNoMatch);
  // "{}" adds nothing and "**" adds one star, making 1025 bytes and so -6.
  EXPECT_EQ(extended(full, full + "{}" + "**"), -6);
  // All five star items collapse into one, so 1023 "x" plus "*" fit in 1024 bytes, and the star
  // takes the string's last "x".
  EXPECT_EQ(extended(full, full.substr(1) + "*{*}{..*}**"), kMatch);
  // The 30000 stars collapse into a single byte, far inside the area.
  EXPECT_EQ(extended("anything", std::string(30000, '*')), kMatch);
  // The first error met decides: the 1025th byte comes before the bad item.
  EXPECT_EQ(extended("x", full + "x{q}"), -6);
  EXPECT_EQ(extended("x", full.substr(1) + "{q}xx"), -7);
  // A translation into a smaller area.
  EXPECT_EQ(translate(std::string(36, 'x'), 36), std::string(36, 'x'));
  EXPECT_EQ(translate(std::string(37, 'x'), 36), "error -6");
}

// With translated set to 1, braces are ordinary bytes. So "{nn}" matches itself and, in the
// default case-insensitive mode, "{NN}", but not "12"; the bytes "~" and "-" still act as classes.
TEST(StringMatchX, AlreadyTranslatedTemplates) {
  expect_rows({{"{nn}", "{nn}", true},
               {"{nn}", "{NN}", true},
               {"{nn}", "12", false},
               {"~~", "12", true},
               {"-+", "AB12", true},
               {"**", "", true},
               {"", "", true},
               {"", "x", false},
               {"{x", "{X", true}},
              std::nullopt, 1);
  expect_rows({{"{nn}", "{NN}", false}}, 1, 1);
  // TRANSLATED = 0 translates.
  expect_rows({{"{nn}", "12", true}}, std::nullopt, 0);
}

// The order is the same as for STRINGMATCH. The template error -5 comes only after every argument
// check passes, so "{" gives -3 while the string length is negative.
TEST(StringMatchX, BadCallsInTheirOrder) {
  const char* s = "{";
  EXPECT_EQ(STRINGMATCHX(nullptr, -1, nullptr, -1), -1);
  EXPECT_EQ(STRINGMATCHX(s, -1, nullptr, 1), -2);
  EXPECT_EQ(STRINGMATCHX(s, -1, s, 1), -3);  // before the template error
  EXPECT_EQ(STRINGMATCHX(s, 1, s, -1), -4);
  EXPECT_EQ(STRINGMATCHX(s, 1, s, 1), -5);
  // Taken as already translated, "{" is an ordinary byte and matches itself.
  EXPECT_EQ(STRINGMATCHX(s, 1, s, 1, std::nullopt, 1), kMatch);
}

TEST(StringMatchX, AlternatingRunsStayCheap) {
  // Runs that do not collapse, against a name whose mismatch sits at the far
  // left: trial and error would take exponential time.
  std::string pattern = "!";
  while (pattern.size() < 1023) pattern += "*-";
  // The loop adds "*-" pairs after "!" until 1023 bytes (511 pairs). Passed with translated 1, the
  // stars and letter runs stay alternating and uncollapsed. The name lacks the leading "!" and
  // fails at its first byte; with the "!" added, every "a" falls into some run.
  const std::string name(36, 'a');
  EXPECT_EQ(extended(name, pattern, std::nullopt, 1), kNoMatch);
  EXPECT_EQ(extended("!" + name, pattern, std::nullopt, 1), kMatch);
  // Each "{*..a}" brings the same star and letter-run pair in through translation. kMatch for the
  // longer name shows that all 300 of them, plus "!", fit the translation area.
  std::string braces = "!";
  for (int k = 0; k < 300; ++k) braces += "{*..a}";
  EXPECT_EQ(extended(name, braces), kNoMatch);
  EXPECT_EQ(extended("!" + name, braces), kMatch);
  // An already translated template may be as long as an INT allows.
  EXPECT_EQ(extended("abc", std::string(32767, '-'), std::nullopt, 1), kMatch);
  EXPECT_EQ(extended("ab1", std::string(32767, '-'), std::nullopt, 1), kNoMatch);
}

}  // namespace
}  // namespace corveld
