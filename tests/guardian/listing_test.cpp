// Directory listings: the labels they read, the listings kept and the ones
// read anew, and the directories the host keeps open after listing them.
#include "guardian/listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"
#include "tools/lib/objwriter.h"

namespace guardian::test {
namespace {

namespace fs = std::filesystem;
using testhost::HostOp;

class ListingTest : public ImageTest {};

TEST(ListingLabels, GiveTheTypeAndCodeOrNothing) {
  struct Case {
    std::string_view label;
    bool valid;
    INT type;
    INT code;
  };
  const Case cases[] = {
      {"100", true, 0, 100},
      {"u,100", true, 0, 100},
      {"R,700", true, 1, 700},
      {"e,800", true, 2, 800},
      {"k,101,extents", true, 3, 101},
      {"101,extents", true, 0, 101},
      {"65535", true, 0, -1 /* 16 bits */},
      {"00100", true, 0, 100},
      {"65536", false, 0, 0},
      {"123456", false, 0, 0},
      {"", false, 0, 0},
      {"u", false, 0, 0},
      {"u,", false, 0, 0},
      {"x,100", false, 0, 0},
      {"ux,100", false, 0, 0},
      {"1a", false, 0, 0},
      {",100", false, 0, 0},
      {"k,1x", false, 0, 0},
  };
  for (const Case& c : cases) {
    INT type = -1;
    INT code = -1;
    ASSERT_EQ(detail::parse_label(c.label, type, code), c.valid) << c.label;
    if (!c.valid) continue;
    EXPECT_EQ(type, c.type) << c.label;
    EXPECT_EQ(code, c.code) << c.label;
  }
}

TEST_F(ListingTest, LibraryLookupsAcrossManySubvolumesListEachOnce) {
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
TEST_F(ListingTest, ALargeListingDroppedFromTheCacheIsReadAnew) {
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
TEST_F(ListingTest, TheListingCacheStaysWithinItsBound) {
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
TEST_F(ListingTest, ListedDirectoriesGiveTheirDescriptorsBack) {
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

}  // namespace
}  // namespace guardian::test
