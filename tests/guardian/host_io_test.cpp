// What the layer asks of the host: reads served from one read of a file's
// head, and files that change under a listing (the listings themselves are
// tested in listing_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"
#include "tools/lib/objwriter.h"

namespace guardian::test {
namespace {

namespace fs = std::filesystem;
using testhost::HostOp;

// Byte i of the test file.
char pattern(std::size_t i) {
  return static_cast<char>('a' + i % 26);
}

std::string pattern_text(std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count; ++i) text += pattern(i);
  return text;
}

class HostIoTest : public ImageTest {};

TEST_F(HostIoTest, SmallReadsKeepTheirPositionsAndCounts) {
  constexpr std::size_t kSize = 5000;  // longer than one read ahead
  image.file("$DATA.SUB.PATTERN", 0, pattern_text(0, kSize));
  attach();
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.PATTERN", fnum, kAccessReadOnly), 0);

  struct Step {
    INT64 position;  // -1: go on from the last read
    std::size_t request;
    INT error;
    std::size_t from;  // the bytes expected: pattern_text(from, count)
    std::size_t count;
  };
  const Step steps[] = {
      {0, 52, 0, 0, 52},          // an ELF header
      {-1, 32, 0, 52, 32},        // then its entries one by one
      {-1, 32, 0, 84, 32},        //
      {200, 664, 0, 200, 664},    // a record further on
      {4090, 10, 0, 4090, 10},    // across the end of what was read ahead
      {4990, 64, 0, 4990, 10},    // short at the end of the file
      {-1, 8, 1, 0, 0},           // end of file
      {100, 6000, 0, 100, 4900},  // a large read
      {6000, 10, 1, 0, 0},        // beyond the end
      {4999, 1, 0, 4999, 1},      // the last byte
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.position) + " " + std::to_string(step.request));
    if (step.position >= 0) {
      ASSERT_EQ(FILE_SETPOSITION_(fnum, step.position), 0);
    }
    std::vector<char> buffer(step.request, '#');
    INT count = -1;
    EXPECT_EQ(READX(fnum, buffer, &count), step.error);
    EXPECT_EQ(count, static_cast<INT>(step.count));
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(std::max<INT>(count, 0))),
              pattern_text(step.from, step.count));
    INT lastError = -1;
    FILE_GETINFO_(fnum, &lastError);
    EXPECT_EQ(lastError, step.error);
  }
  EXPECT_EQ(FILE_CLOSE_(fnum), 0);
}

TEST_F(HostIoTest, AProgramHeaderReadInPiecesCostsOneHostRead) {
  const auto bytes = corveld::tools::make_file800({.libName = "$ZRN1.LIB.ZLIB800"});
  image.file("$DATA.SUB.PROG", 800, bytes);
  attach();
  reset_host_counters();
  INT fnum = -1;
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.PROG", fnum, kAccessReadOnly), 0);
  std::array<char, 408> buffer{};
  INT count = 0;
  EXPECT_EQ(READX(fnum, std::span(buffer).first(1), &count), 0);  // a single byte too
  EXPECT_EQ(READX(fnum, std::span(buffer).first(63), &count), 0);
  for (int entry = 0; entry < 3; ++entry) {
    EXPECT_EQ(READX(fnum, std::span(buffer).first(56), &count), 0);
  }
  EXPECT_EQ(FILE_SETPOSITION_(fnum, 64 + 3 * 56 + 32), 0);
  EXPECT_EQ(READX(fnum, buffer, &count), 0);
  EXPECT_EQ(count, 408);
  EXPECT_EQ(FILE_CLOSE_(fnum), 0);
  EXPECT_EQ(host_counters().hostOpens, 1);
  EXPECT_EQ(host_counters().hostReads, 1);
}

TEST_F(HostIoTest, ARecordWrittenByTheProcessIsSeenByItsReaders) {
  image.file("$DATA.SUB.LOG", 0, "0123456789");
  attach();
  INT reader = -1;
  INT writer = -1;
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.LOG", reader, kAccessReadOnly), 0);
  ASSERT_EQ(FILE_OPEN_("$DATA.SUB.LOG", writer, 2), 0);
  std::array<char, 20> buffer{};
  INT count = 0;
  EXPECT_EQ(READX(reader, buffer, &count), 0);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(READX(reader, buffer, &count), err::kEndOfFile);
  EXPECT_EQ(WRITEX(writer, "abc"), 0);
  EXPECT_EQ(READX(reader, buffer, &count), 0);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(count)), "abc\n");
}

TEST_F(HostIoTest, AnImageWrittenAnewInTheSamePlaceIsReadAnew) {
  image.file("$DATA.SUB.PROG", 100, "old");
  attach();
  auto read_prog = [] {
    INT fnum = -1;
    if (FILE_OPEN_("$DATA.SUB.PROG", fnum, kAccessReadOnly) != 0) return std::string("no open");
    std::array<char, 16> buffer{};
    INT count = 0;
    READX(fnum, buffer, &count);
    FILE_CLOSE_(fnum);
    return std::string(buffer.data(), static_cast<std::size_t>(count));
  };
  EXPECT_EQ(read_prog(), "old");
  fs::remove_all(image.root() / "G");
  image.file("$DATA.SUB.PROG", 100, "new");
  attach();
  EXPECT_EQ(read_prog(), "new");
}

TEST_F(HostIoTest, ADirectoryOrFifoPutInPlaceOfAListedFileFailsItsRead) {
  image.file("$DATA.SUB.GONE", 100, std::string(512, 'x'));
  image.file("$DATA.SUB.PIPE", 100, std::string(512, 'x'));
  attach();
  ASSERT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.GONE"), 0);  // the listing is read now
  const fs::path sub = image.host_path("$DATA.SUB");
  fs::remove(sub / "gone,100");
  fs::create_directory(sub / "gone,100");
  fs::remove(sub / "pipe,100");
  ASSERT_EQ(mkfifo((sub / "pipe,100").c_str(), 0600), 0);

  struct Case {
    const char* name;
    INT readError;
  };
  for (const Case& c :
       {Case{"$DATA.SUB.GONE", err::kIsDirectory}, Case{"$DATA.SUB.PIPE", err::kIoError}}) {
    SCOPED_TRACE(c.name);
    INT fnum = -1;
    ASSERT_EQ(FILE_OPEN_(c.name, fnum, kAccessReadOnly), 0);  // never waits for a writer
    std::array<char, 512> block{};
    INT count = -1;
    EXPECT_EQ(READX(fnum, block, &count), c.readError);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(FILE_CLOSE_(fnum), 0);
  }
}

}  // namespace
}  // namespace guardian::test
