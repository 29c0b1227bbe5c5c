// What the layer asks of the host: reads served from one read of a file's
// head, listings read once even across many library subvolumes and large
// directories, and files that change under a listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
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
  EXPECT_EQ(READX(fnum, std::span(buffer).first(64), &count), 0);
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

TEST_F(HostIoTest, LibraryLookupsAcrossManySubvolumesListEachOnce) {
  // A walk through a subvolume larger than any listing the cache keeps for
  // long, with each file found followed by a look-up of one of 300 libraries
  // in subvolumes of their own, as a report over such a system does.
  constexpr int kLibraries = 300;
  constexpr int kFiles = 9000;
  for (int i = 0; i < kLibraries; ++i) image.file("$LIBS.L" + std::to_string(i) + ".LIB", 800);
  const fs::path big = image.dir("$DATA.BIG");
  for (int f = 0; f < kFiles; ++f) {
    corveld::tools::write_host_file(big / ("f" + std::to_string(f) + ",100"), "");
  }
  attach();
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);

  INT id = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(id, "$DATA.BIG.*"), 0);
  NameBuffer name;
  int found = 0;
  while (FILENAME_FINDNEXT_(id, name.bytes, name.length) == 0) {
    ASSERT_EQ(FILE_GETINFOBYNAME_(name.text()), 0) << name.text();
    const std::string library = "$LIBS.L" + std::to_string(found % kLibraries) + ".LIB";
    ASSERT_EQ(FILE_GETINFOBYNAME_(library), 0) << library;
    ++found;
  }
  FILENAME_FINDFINISH_(id);
  EXPECT_EQ(found, kFiles);

  std::map<std::string, int> listed;
  for (const testhost::HostCall& call : host.calls()) {
    if (call.op == HostOp::kList) ++listed[call.path];
  }
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kLibraries + 4));  // G, DATA, BIG, LIBS
  for (const auto& [path, times] : listed) EXPECT_EQ(times, 1) << path;
}

// Entries that every listing of a subvolume shows, named F0 to F<count - 1>,
// without a file on the disk for each.
void add_entries(testhost::RecordingHost& host, int count) {
  for (int e = 0; e < count; ++e) {
    host.add_entry("", {"f" + std::to_string(e) + ",100", host::Kind::kFile});
  }
}

std::string subvolume(int s) {
  return "$DATA.S" + std::to_string(s);
}

// Subvolumes too large for the cache to keep once they are no longer among
// the most recent: more of them are listed than it holds, and the first,
// asked for again, is read anew from the disk and gives the right answers.
TEST_F(HostIoTest, ALargeListingDroppedFromTheCacheIsReadAnew) {
  constexpr int kSubvolumes = 12;
  constexpr int kEntries = 1500;
  for (int s = 0; s < kSubvolumes; ++s) image.dir(subvolume(s));
  image.file("$DATA.S0.ONLY0", 800);
  attach();
  testhost::RecordingHost host;
  add_entries(host, kEntries);
  testhost::ScopedHost use(host);

  TypeInfo info{};
  for (int s = 0; s < kSubvolumes; ++s) {
    ASSERT_EQ(FILE_GETINFOBYNAME_(subvolume(s) + ".F7", &info), 0) << s;
    EXPECT_EQ(info[4], 100);
  }
  EXPECT_EQ(host.count(HostOp::kList, "/data/s0"), 1);
  info = {};
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.S0.ONLY0", &info), 0);
  EXPECT_EQ(info[4], 800);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.S0.F1499", &info), 0);
  EXPECT_EQ(info[4], 100);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.S0.F1500"), err::kNoSuchFile);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.S1.ONLY0"), err::kNoSuchFile);
  EXPECT_EQ(host.count(HostOp::kList, "/data/s0"), 2);
}

// Over many small subvolumes the cache keeps a bounded number of entries:
// visited again, from the last back to the first, most are read anew.
TEST_F(HostIoTest, TheListingCacheStaysWithinItsBound) {
  constexpr int kSubvolumes = 1500;
  constexpr int kEntries = 16;                     // 24,000 entries in all
  constexpr std::size_t kMostEntriesKept = 16384;  // a generous ceiling
  for (int s = 0; s < kSubvolumes; ++s) {
    fs::create_directories(image.root() / "G" / "data" / ("s" + std::to_string(s)));
  }
  attach();
  testhost::RecordingHost host;
  add_entries(host, kEntries);
  testhost::ScopedHost use(host);

  for (int s = 0; s < kSubvolumes; ++s) {
    ASSERT_EQ(FILE_GETINFOBYNAME_(subvolume(s) + ".F3"), 0) << s;
  }
  host.clear_calls();
  for (int s = kSubvolumes - 1; s >= 0; --s) {
    ASSERT_EQ(FILE_GETINFOBYNAME_(subvolume(s) + ".F3"), 0) << s;
  }
  long readAnew = 0;
  for (const testhost::HostCall& call : host.calls()) {
    if (call.op == HostOp::kList && call.path.find("/data/s") != std::string::npos) ++readAnew;
  }
  const auto kept = static_cast<std::size_t>(kSubvolumes - readAnew);
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept * kEntries, kMostEntriesKept) << kept << " listings were kept";
}

// The number of descriptors the process has open.
std::size_t open_descriptors() {
  const fs::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
}

void look_up_forty_subvolumes() {
  for (int s = 0; s < 40; ++s) FILE_GETINFOBYNAME_(subvolume(s) + ".PROG");
}

// The host keeps a few directories open after listing them; they are closed
// as others take their place, when the system is attached again and at the
// end of a run, so that a scan of many subvolumes never runs out of
// descriptors.
TEST_F(HostIoTest, ListedDirectoriesGiveTheirDescriptorsBack) {
  for (int s = 0; s < 40; ++s) image.file(subvolume(s) + ".PROG", 100);
  attach();
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  const std::size_t before = open_descriptors();

  look_up_forty_subvolumes();
  EXPECT_EQ(host.count(HostOp::kList, "/data/s39"), 1);
  EXPECT_LE(open_descriptors(), before + 8) << "one descriptor kept per directory listed";
  host.clear_calls();
  attach();
  EXPECT_EQ(host.count(HostOp::kForget), 1);
  EXPECT_EQ(open_descriptors(), before);

  look_up_forty_subvolumes();
  EXPECT_GT(open_descriptors(), before);
  host.clear_calls();
  run_process(look_up_forty_subvolumes);
  EXPECT_GE(host.count(HostOp::kForget), 1);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(HostIoTest, AFileTheProcessCreatesIsFoundByTheNextLookUp) {
  image.file("$DATA.SUB.OLD", 0);
  attach();
  // The subvolume's listing, and the way to it, are known before the file
  // is created.
  ASSERT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.NEWLOG"), err::kNoSuchFile);
  INT fnum = -1;
  ASSERT_EQ(OPENEDIT_("$DATA.SUB.NEWLOG", fnum, kAccessReadWrite), 0);
  TypeInfo info{};
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.NEWLOG", &info), 0);
  EXPECT_EQ(info[4], kFileCodeEdit);
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.SUB.OLD"), 0);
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
