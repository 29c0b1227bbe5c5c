// Whole-string matching with "*" and "?".
#include "match/stringmatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corveld {
namespace {

// Passes each view's pointer together with its size as an INT, so neither text needs a terminating
// zero. Leaving caseSensitive out passes std::nullopt, which CaseModes shows to be the
// case-insensitive mode.
INT simple(std::string_view string, std::string_view pattern,
           std::optional<INT> caseSensitive = std::nullopt) {
  return STRINGMATCH(string.data(), static_cast<INT>(string.size()), pattern.data(),
                     static_cast<INT>(pattern.size()), caseSensitive);
}

struct Row {
  std::string_view pattern;
  std::string_view string;
  bool matches;
};

// Runs every row in one case mode. The streamed message names the template and the string, so a
// failing row can be found among many.
void expect_rows(std::initializer_list<Row> rows, std::optional<INT> caseSensitive) {
  for (const Row& row : rows) {
    EXPECT_EQ(simple(row.string, row.pattern, caseSensitive), row.matches ? kMatch : kNoMatch)
        << "template '" << row.pattern << "' string '" << row.string << "'";
  }
}

// The template must cover the whole string. For "A*B" against "AXXBC" the star takes "XX" and B
// matches, but the trailing C is left over, so there is no match. Each "?" needs exactly one byte,
// so "?*?*?*?" needs at least four bytes and rejects "abc".
TEST(StringMatch, WildcardsAndWholeStringRule) {
  expect_rows({{"A*B", "AXXB", true},
               {"A*B", "AB", true},
               {"A*B", "AXXBC", false},
               {"A*B", "XAB", false},
               {"", "", true},
               {"", "A", false},
               {"*", "", true},
               {"**", "", true},
               {"?", "", false},
               {"A?", "A", false},
               {"*?", "abc", true},
               {"?*?*?*?", "abc", false},
               {"?*?*?*?", "abcd", true},
               {"*abc", "abcabc", true},
               {"*abc", "abcab", false},
               {"a**b", "ab", true},
               {"*a*", "a", true},
               {"*a*a", "aXa", true},
               {"*a*a", "a", false},
               // Wildcards in the string are ordinary bytes; there is no escape.
               {"A*B", "A*B", true},
               {"A?B", "A?B", true},
               {"A\\?B", "AxB", false},
               {"A\\?B", "A\\xB", true},
               // The finder's name shapes.
               {"*.ZYQ*", "$DATA.ZYQ00000.Z0000001", true},
               {"*.ZYQ*", "$DATA.SUB.zyq", true},
               {"*.ZYQ*", "ZYQ.A", false},
               {"*.#*", "$A.#B.C", true},
               {"*.#*", "$A.B.C#", false}},
              std::nullopt);
}

TEST(StringMatch, CaseModes) {
  for (const std::optional<INT> insensitive : {std::optional<INT>{}, std::optional<INT>{0}}) {
    expect_rows({{"SHOWALL", "SHOWALL", true},
                 {"SHOWALL", "showall", true},
                 {"SHOWALL", "ShowAll", true},
                 {"SHOWALL", "SHOWAL", false},
                 {"SHOWALL", "SHOWALLX", false},
                 {"$system.sys*.*", "$SYSTEM.SYS01.FOO", true}},
                insensitive);
  }
  // Any nonzero mode compares exactly: 1, -1 and 7 behave alike, so the argument acts as zero
  // versus nonzero.
  for (const INT exact : {INT{1}, INT{-1}, INT{7}}) {
    expect_rows({{"SHOWALL", "SHOWALL", true},
                 {"SHOWALL", "showall", false},
                 {"$system.sys*.*", "$SYSTEM.SYS01.FOO", false}},
                exact);
  }
}

TEST(StringMatch, CaseFoldingIsAsciiLettersOnly) {
  // Pairs 32 apart where at most one is a letter, or neither is ASCII.
  for (const std::optional<INT> mode : {std::optional<INT>{}, std::optional<INT>{1}}) {
    expect_rows({{"[", "{", false},
                 {"{", "[", false},
                 {"^", "~", false},
                 {"@", "`", false},
                 {"\xC1", "\xE1", false},
                 {"\xE1", "\xC1", false},
                 {"\xC1", "\xC1", true}},
                mode);
  }
  // In the default mode real letters do fold, while "@" and "`", also 32 apart, stay distinct.
  expect_rows({{"z", "Z", true}, {"a", "A", true}, {"@", "`", false}}, std::nullopt);
}

// The first failing check gives the code. A null string gives -1 even when the template is null
// too. A null template gives -2 ahead of a negative string length (-3), and -3 comes ahead of a
// negative template length (-4).
TEST(StringMatch, BadCallsInTheirOrder) {
  const char* s = "abc";
  EXPECT_EQ(STRINGMATCH(nullptr, 3, nullptr, 3), -1);
  EXPECT_EQ(STRINGMATCH(nullptr, -1, s, -1), -1);
  EXPECT_EQ(STRINGMATCH(s, -1, nullptr, -1), -2);
  EXPECT_EQ(STRINGMATCH(s, -1, s, -1), -3);
  EXPECT_EQ(STRINGMATCH(s, 3, s, -1), -4);
  EXPECT_EQ(STRINGMATCH(s, 3, s, 3), kMatch);
}

TEST(StringMatch, LengthsLimitWhatIsRead) {
  // Bytes beyond the stated lengths take no part.
  EXPECT_EQ(STRINGMATCH("abX", 2, "abY", 2), kMatch);
  // Cut to two bytes, the template is just "ab" and its star is never seen. The string's third
  // byte X is left over, so there is no match.
  EXPECT_EQ(STRINGMATCH("abX", 3, "ab*", 2), kNoMatch);
}

TEST(StringMatch, ManyStarsStayCheap) {
  // A worst case for trial and error: the mismatch sits at the far left.
  std::string pattern = "b";
  while (pattern.size() < 34) pattern += "*a";
  // The loop stops at 35 bytes ("b" and 17 "*a"), and this star makes 36. A string of 36 "a" fails
  // only on its first byte, while a leading "b" lets the 17 "a" items find places among the 35
  // bytes after it.
  pattern += "*";
  const std::string name(36, 'a');
  EXPECT_EQ(simple(name, pattern), kNoMatch);
  EXPECT_EQ(simple("b" + name.substr(1), pattern), kMatch);
  // The longest INT lengths.
  const std::string longest(32767, 'a');
  // Stars may match nothing, so 32767 of them still match "abc".
  EXPECT_EQ(simple("abc", std::string(32767, '*')), kMatch);
  EXPECT_EQ(simple(longest, "*b*"), kNoMatch);
  // "a*a" needs only the first and last bytes to be "a", and the star takes the 32765 bytes
  // between them.
  EXPECT_EQ(simple(longest, "a*a"), kMatch);
}

}  // namespace
}  // namespace corveld
