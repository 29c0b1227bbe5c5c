// A CSV cell holds printable text only, reads back as the bytes it was
// written from, and is never a formula to a spreadsheet.
#include "formats/csv_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corveld {
namespace {

// The bytes a cell stands for: its quotes undone, \u00XX read back, and a
// leading ' before a formula character dropped.
std::string read_back(std::string_view cell) {
  std::string text;
  if (cell.size() >= 2 && cell.front() == '"') {
    cell = cell.substr(1, cell.size() - 2);
    for (std::size_t i = 0; i < cell.size(); ++i) {
      text += cell[i];
      if (cell[i] == '"') ++i;
    }
  } else {
    text = cell;
  }
  if (text.size() >= 2 && text[0] == '\'' &&
      std::string_view("=+-@").find(text[1]) != std::string_view::npos) {
    text.erase(0, 1);
  }
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "\\u00") == 0 && i + 6 <= text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 4, 2), nullptr, 16));
      i += 5;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

TEST(CsvText, PrintableOnlyNoFormulaAndReadsBack) {
  struct Case {
    std::string bytes;
    std::string cell;
  };
  const Case cases[] = {
      {"\\DEMO.$ZRN1.LIB.ZLIB800", "\\DEMO.$ZRN1.LIB.ZLIB800"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x1b]0;owned\x07", "\\u001b]0;owned\\u0007"},
      {"line\r\nfeed", "line\\u000d\\u000afeed"},
      {"\x7f\x80\xff", "\\u007f\\u0080\\u00ff"},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\\u0041 literal", "\\u005cu0041 literal"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string cell;
    append_csv_text(cell, c.bytes);
    EXPECT_EQ(cell, c.cell) << c.bytes;
    for (const char byte : cell) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << cell;
    }
    EXPECT_EQ(read_back(cell), c.bytes) << cell;
  }
}

}  // namespace
}  // namespace corveld
