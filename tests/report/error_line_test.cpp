// The line for a file that cannot be inspected, built in OUTLINE.
#include "report/error_line.h"

#include <gtest/gtest.h>

#include <string>

#include "guardian/system.h"
#include "outfile/outfile.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

// OUTPTR is the number of bytes built so far in OUTLINE, so the line is exactly that prefix.
std::string built_line() {
  return std::string(OUTLINE.data(), static_cast<std::size_t>(OUTPTR));
}

TEST(ErrorLine, ColumnsForEachResult) {
  testing::TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nnumber = 1\n");
  ASSERT_TRUE(guardian::attach_system(image.root().string()).ok);
  OUTFNUM = -1;  // build the line only

  struct Case {
    INT result;
    std::string tail;  // from column 43
  };
  // "Can't open " (11) plus $DATA.APPS.PROG (15) is 26 bytes; 16 blanks pad it to 42, so the tail
  // starts at column 43.
  const std::string head = "Can't open $DATA.APPS.PROG" + std::string(16, ' ');
  // Only -1 gets the wrong-file-code text. Every other result, the extremes -32768 and 32767
  // included, prints as File Error with its number.
  for (const Case& c : {Case{-1, "File has wrong file code"}, Case{13, "File Error: 13"},
                        Case{-2, "File Error: -2"}, Case{48, "File Error: 48"},
                        Case{-32768, "File Error: -32768"}, Case{32767, "File Error: 32767"}}) {
    INT stripped = 0;
    write_error_line("\\SYS1.$DATA.APPS.PROG", c.result, stripped);
    EXPECT_EQ(built_line(), head + c.tail) << c.result;
    // For every result, stripped comes back as 15, the length of the name as printed without
    // \SYS1.
    EXPECT_EQ(stripped, 15);
  }
  EXPECT_EQ(head.size(), 42u);
}

// A name on another node keeps its node part.
TEST(ErrorLine, RemoteNameKeepsNode) {
  testing::TempDir dir;
  tools::ImageWriter image(dir.path() / "image");
  image.conf("node = \\SYS1\nnumber = 1\nremote = \\PROD 17\n");
  ASSERT_TRUE(guardian::attach_system(image.root().string()).ok);
  OUTFNUM = -1;
  INT stripped = 0;
  // The 21-byte name makes 32 bytes after "Can't open ", so 10 blanks bring the tail to column 43
  // here too.
  write_error_line("\\PROD.$DATA.APPS.PROG", -1, stripped);
  EXPECT_EQ(built_line(), "Can't open \\PROD.$DATA.APPS.PROG" + std::string(10, ' ') +
                              "File has wrong file code");
}

}  // namespace
}  // namespace corveld
