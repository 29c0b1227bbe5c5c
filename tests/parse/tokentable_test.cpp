// Consuming tokens from the front of the token table.
#include "parse/tokentable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/parser.h"

namespace corveld {
namespace {

// Builds a table of blank-separated tokens T0, T1, … through PARSER. Asking for 60 still yields
// only 50 entries, as the full-table test checks.
TokenTable table_of(int tokens) {
  TokenTable table;
  std::string text;
  for (int i = 0; i < tokens; ++i) text += "T" + std::to_string(i) + " ";
  PARSER(text, static_cast<INT>(text.size()), table, "", 0, ",", 1);
  return table;
}

// Reads the run of nonempty entries from entry 0 rather than trusting TOKENCOUNT. The tests can
// then check that DOWNSHIFTPOINTERS kept both in agreement.
std::vector<std::string> tokens_of(const TokenTable& table) {
  std::vector<std::string> tokens;
  for (int i = 0; i < kMaxTokens && table.TOKENENTRY[static_cast<std::size_t>(i)].TOKENLEN > 0;
       ++i) {
    tokens.emplace_back(table.token(i));
  }
  return tokens;
}

TEST(DownshiftPointers, DropsFromTheFront) {
  struct Row {
    int tokens;
    INT drop;
    std::vector<std::string> left;
  };
  // Dropping as many tokens as are present or more, up to 32767, empties the table. A drop of zero
  // or a negative drop leaves every token in place.
  for (const Row& row : std::initializer_list<Row>{{3, 1, {"T1", "T2"}},
                                                   {2, 2, {}},
                                                   {3, 2, {"T2"}},
                                                   {2, 5, {}},
                                                   {2, 32767, {}},
                                                   {3, 0, {"T0", "T1", "T2"}},
                                                   {3, -4, {"T0", "T1", "T2"}}}) {
    TokenTable table = table_of(row.tokens);
    // The 50 covers every entry in the table.
    DOWNSHIFTPOINTERS(table, 50, row.drop);
    EXPECT_EQ(tokens_of(table), row.left) << row.tokens << " drop " << row.drop;
    EXPECT_EQ(table.TOKENCOUNT, static_cast<INT>(row.left.size()));
  }
}

TEST(DownshiftPointers, EntriesMoveButTheTextStays) {
  TokenTable table = table_of(3);
  const TokenEntry second = table.TOKENENTRY[1];
  // Copies the text area to show that the shift moves only the entries and never the token bytes
  // they point to.
  const auto text = table.TOKENTEXT;
  DOWNSHIFTPOINTERS(table, 50, 1);
  EXPECT_EQ(table.TOKENENTRY[0].TOKENADDR, second.TOKENADDR);
  EXPECT_EQ(table.TOKENENTRY[0].TOKENLEN, second.TOKENLEN);
  EXPECT_EQ(table.TOKENENTRY[2].TOKENLEN, 0);
  EXPECT_EQ(table.TOKENTEXT, text);
}

TEST(DownshiftPointers, FullTableEmptiesAfterFiftyDrops) {
  TokenTable table = table_of(60);
  ASSERT_EQ(table.TOKENCOUNT, 50);
  DOWNSHIFTPOINTERS(table, 50, 1);
  EXPECT_EQ(table.TOKENCOUNT, 49);
  EXPECT_EQ(table.TOKENENTRY[49].TOKENLEN, 0);
  // After one drop, entry 48 holds what entry 49 held.
  EXPECT_EQ(table.token(48), "T49");
  int drops = 1;
  while (table.TOKENENTRY[0].TOKENLEN != 0) {
    DOWNSHIFTPOINTERS(table, 50, 1);
    // Fails rather than looping forever if the table never empties; 50 tokens take exactly 50
    // single drops.
    ASSERT_LE(++drops, 50);
  }
  EXPECT_EQ(drops, 50);
  EXPECT_EQ(table.TOKENCOUNT, 0);
}

TEST(DownshiftPointers, FewerEntriesInUseShiftOnlyThose) {
  TokenTable table = table_of(4);
  DOWNSHIFTPOINTERS(table, 2, 1);
  // Entries 0 and 1 shift; entry 1 empties and ends the run.
  EXPECT_EQ(tokens_of(table), std::vector<std::string>({"T1"}));
  EXPECT_EQ(table.TOKENCOUNT, 1);
  // Entry 2 lies beyond the two entries in use, so it keeps T2 (length 2) but no longer counts,
  // because the run ends at the emptied entry 1.
  EXPECT_EQ(table.TOKENENTRY[2].TOKENLEN, 2);
  // With no entries in use, nothing shifts and the count stays 1.
  DOWNSHIFTPOINTERS(table, 0, 1);
  EXPECT_EQ(table.TOKENCOUNT, 1);
}

TEST(TokenTable, TokenViewStaysInsideTheText) {
  TokenTable table;
  // An entry running past the text area is cut: from address 1020 only 4 bytes remain.
  table.TOKENENTRY[0] = {1020, 10};
  EXPECT_EQ(table.token(0).size(), 4u);
  // A negative address yields an empty view, as do indexes 50 and -1, which lie outside the
  // entries.
  table.TOKENENTRY[0] = {-3, 2};
  EXPECT_TRUE(table.token(0).empty());
  EXPECT_TRUE(table.token(50).empty());
  EXPECT_TRUE(table.token(-1).empty());
}

}  // namespace
}  // namespace corveld
