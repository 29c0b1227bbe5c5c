// The one form in which messages show bytes from outside.
#include "util/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableTest, OnlyPrintableAsciiIsShownAsItIs) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  for (const Case& c : {
           Case{"$SYSTEM.SYS01.PROG", "$SYSTEM.SYS01.PROG"},
           Case{"\\SYS1.$A", "\\SYS1.$A"},              // a node name keeps its backslash
           Case{"a\\xb", "a\\x5Cxb"},                   // unless it would read as an escape
           Case{std::string("N\0L", 3), "N\\x00L"},     // NUL
           Case{"\x1b]0;t\x07", "\\x1B]0;t\\x07"},      // a terminal's title sequence
           Case{"\n\r\t\x7f", "\\x0A\\x0D\\x09\\x7F"},  // line ends, tab, DEL
           Case{"\xc3\xa9\xff", "\\xC3\\xA9\\xFF"},     // bytes above ASCII
           Case{"end\\", "end\\"},
       }) {
    EXPECT_EQ(printable::shown(c.bytes), c.shown);
  }
}

}  // namespace
