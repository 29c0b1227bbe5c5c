// Splitting the parameter text into the token table.
#include "parse/parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corveld {
namespace {

using Tokens = std::vector<std::string>;

struct Options {
  std::string_view specials = "  ";
  INT specialCount = 0;
  std::string_view separators = ", ";
  INT separatorCount = 1;
  std::optional<INT> protectQuotedBlanks;
  std::optional<INT> keepQuotes;
};

// The table's invariants after a parse: an unbroken run of tokens from entry
// 0, each followed by a blank or the closing 0, within the text area.
void expect_sound(const TokenTable& table) {
  int count = 0;
  while (count < kMaxTokens && table.TOKENENTRY[static_cast<std::size_t>(count)].TOKENLEN > 0) {
    const TokenEntry& e = table.TOKENENTRY[static_cast<std::size_t>(count)];
    ASSERT_GE(e.TOKENADDR, 0);
    ASSERT_LT(e.TOKENADDR + e.TOKENLEN, kTokenTextSize);
    const char after = table.TOKENTEXT[static_cast<std::size_t>(e.TOKENADDR + e.TOKENLEN)];
    EXPECT_TRUE(after == ' ' || after == '\0') << "after token " << count;
    ++count;
  }
  EXPECT_EQ(table.TOKENCOUNT, count);
  for (int i = count; i < kMaxTokens; ++i) {
    EXPECT_EQ(table.TOKENENTRY[static_cast<std::size_t>(i)].TOKENLEN, 0) << "entry " << i;
  }
}

Tokens tokens_of(const TokenTable& table) {
  Tokens tokens;
  for (int i = 0; i < table.TOKENCOUNT; ++i) tokens.emplace_back(table.token(i));
  return tokens;
}

// Parses a copy of `text` (its whole length unless given); the copy must come
// back unchanged apart from protected markers turned into blanks.
Tokens parse(std::string text, const Options& options = {},
             std::optional<INT> length = std::nullopt, std::string* after = nullptr) {
  TokenTable table;
  table.TOKENCOUNT = 99;
  for (auto& entry : table.TOKENENTRY) entry = {7, 7};
  PARSER(text, length.value_or(static_cast<INT>(text.size())), table, options.specials,
         options.specialCount, options.separators, options.separatorCount,
         options.protectQuotedBlanks, options.keepQuotes);
  expect_sound(table);
  if (after != nullptr) *after = text;
  return tokens_of(table);
}

struct Row {
  std::string_view text;
  Tokens tokens;
};

void expect_rows(std::initializer_list<Row> rows, const Options& options = {}) {
  for (const Row& row : rows) {
    EXPECT_EQ(parse(std::string(row.text), options), row.tokens) << "text '" << row.text << "'";
  }
}

TEST(Parser, MainConfiguration) {
  using namespace std::string_literals;
  expect_rows({
      {"$system.sys*.*,LIB $zrn1.*.*", {"$system.sys*.*", "LIB", "$zrn1.*.*"}},
      {"$*.*.*,showmissing", {"$*.*.*", "showmissing"}},
      {"", {}},
      {" , ,,  ,", {}},
      {"  A,, ,B  ", {"A", "B"}},
      {"\"A,B\"C", {"A,BC"}},
      {"\"A B\"", {"A", "B"}},
      {"X,\"Y,Z", {"X", "Y,Z"}},
      {"A\tB", {"A\tB"}},
      {"A;B=C", {"A;B=C"}},
      {"AB\0CD EF"s, {"AB"}},
      {"\0AB"s, {}},
  });
}

TEST(Parser, EmptyTextLeavesEntryZeroAtTheClosingZero) {
  for (const INT length : {INT{0}, INT{-5}}) {
    TokenTable table;
    std::string text = "ABC";
    PARSER(text, length, table, "  ", 0, ", ", 1);
    EXPECT_EQ(table.TOKENCOUNT, 0);
    EXPECT_EQ(table.TOKENENTRY[0].TOKENLEN, 0);
    EXPECT_EQ(table.TOKENTEXT[static_cast<std::size_t>(table.TOKENENTRY[0].TOKENADDR)], '\0');
  }
}

TEST(Parser, LengthBoundsTheText) {
  EXPECT_EQ(parse("ABC DEF", {}, 5), Tokens({"ABC", "D"}));
  // A length beyond the text is cut to it.
  EXPECT_EQ(parse("ABC DEF", {}, 30000), Tokens({"ABC", "DEF"}));
}

TEST(Parser, FiftyTokensAtMost) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "T" + std::to_string(i) + ",";
  const Tokens tokens = parse(text);
  ASSERT_EQ(tokens.size(), 50u);
  EXPECT_EQ(tokens.front(), "T0");
  EXPECT_EQ(tokens.back(), "T49");
}

TEST(Parser, ProtectedQuotedBlanks) {
  Options protect;
  protect.protectQuotedBlanks = 1;
  expect_rows({{"A \"B C\" D", {"A", "B", "C", "D"}}}, {});
  expect_rows({{"A \"B C\" D", {"A", "B C", "D"}},
               {"\"B C\"\"D E\"", {"B CD E"}},
               // A last unpaired quotation mark protects nothing.
               {"\"B C\" \"D E", {"B C", "D", "E"}},
               {"\"B C", {"B", "C"}}},
              protect);
  // The caller's text is restored.
  std::string after;
  parse("A \"B C\" D", protect, std::nullopt, &after);
  EXPECT_EQ(after, "A \"B C\" D");
}

TEST(Parser, MarkerBytesAlreadyInTheTextReadAsBlanks) {
  Options protect;
  protect.protectQuotedBlanks = 0;  // supplied: its value does not matter
  std::string after;
  EXPECT_EQ(parse("X\xFFY \"B C\"", protect, std::nullopt, &after), Tokens({"X Y", "B C"}));
  EXPECT_EQ(after, "X Y \"B C\"");
  // Without a pair of quotation marks nothing is marked and nothing restored.
  EXPECT_EQ(parse("X\xFFY \"B", protect, std::nullopt, &after), Tokens({"X\xFFY", "B"}));
  EXPECT_EQ(after, "X\xFFY \"B");
}

TEST(Parser, KeptQuotes) {
  Options keep;
  keep.keepQuotes = 1;
  expect_rows({{"\"A,B\" C", {"\"A", "B\"", "C"}}, {"\"X\"", {"\"X\""}}}, keep);
  keep.protectQuotedBlanks = 1;
  expect_rows({{"\"A B\",C", {"\"A B\"", "C"}}}, keep);
}

TEST(Parser, SpecialAndSeparatorSets) {
  Options equals;
  equals.specials = "=";
  equals.specialCount = 1;
  expect_rows(
      {{"A=B", {"A", "=", "B"}}, {"A==B,C", {"A", "=", "=", "B", "C"}}, {"\"A=B\"", {"A=B"}}},
      equals);
  // A character in both sets is special; counts beyond the sets are cut.
  Options both;
  both.specials = ",";
  both.specialCount = 9;
  both.separators = ",;";
  both.separatorCount = 2;
  expect_rows({{"A,B;C", {"A", ",", "B", "C"}}}, both);
  Options none;
  none.separatorCount = -1;
  expect_rows({{"A,B C", {"A,B", "C"}}}, none);
}

TEST(Parser, TextAreaNeverOverflows) {
  // Special characters take three bytes each: 1000 of them need 3000.
  Options equals;
  equals.specials = "=";
  equals.specialCount = 1;
  TokenTable table;
  std::string text(1000, '=');
  PARSER(text, static_cast<INT>(text.size()), table, equals.specials, 1, "", 0);
  expect_sound(table);
  EXPECT_EQ(table.TOKENCOUNT, 50);
  EXPECT_EQ(table.TOKENTEXT.back(), '\0');
  // A long plain text keeps its first 1023 bytes.
  std::string longText(1500, 'x');
  PARSER(longText, static_cast<INT>(longText.size()), table, "", 0, ",", 1);
  expect_sound(table);
  ASSERT_EQ(table.TOKENCOUNT, 1);
  EXPECT_EQ(table.token(0).size(), 1023u);
}

TEST(ScanPrimitives, StopAtTheByteOrZero) {
  const std::string_view text("  AB C\0D", 8);
  INT stop = 5;
  EXPECT_EQ(EXTSCANWHILE(text, 0, ' ', &stop), 2u);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(EXTSCANUNTIL(text, 2, ' ', &stop), 4u);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(EXTSCANUNTIL(text, 5, ' ', &stop), 6u);
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(EXTSCANUNTIL(text, 0, '\0', &stop), 6u);
  EXPECT_EQ(stop, -1);
  // The end of the text counts as a byte 0.
  EXPECT_EQ(EXTSCANWHILE(std::string_view("   "), 0, ' ', &stop), 3u);
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(EXTSCANUNTIL(std::string_view("AB"), 9, ' ', &stop), 2u);
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(EXTSCANUNTIL(std::string_view("AB C"), 0, ' '), 2u);
}

}  // namespace
}  // namespace corveld
