// The file finder over small system images of node \SYS1.
#include "find/finder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "guardian/system.h"
#include "guardian/testing/testing_host.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld {
namespace {

namespace fs = std::filesystem;

// One name the finder returned, kept with the type information that ZRN_QSK_NEXT_ wrote for it.
struct Found {
  std::string name;
  guardian::TypeInfo info;
};

// The outcome of one whole search: the start code, every name in the order it came, and the
// nonzero code that ended the walk. endError stays 0 only if the guard ran out first.
struct Search {
  INT startError = 0;
  std::vector<Found> found;
  INT endError = 0;
};

class FinderTest : public ::testing::Test {
 protected:
  // dir_ is declared before image_, so it is built first and its path is ready when image_ is
  // made. Tests that need another configuration call conf again before they attach.
  FinderTest() : image_(dir_.path()) { image_.conf("node = \\SYS1\nnumber = 5\n"); }

  // Attaches the image written so far. It may run more than once per test, because each call to
  // files attaches again.
  void attach() {
    const auto attached = guardian::attach_system(dir_.path().string());
    ASSERT_TRUE(attached.ok) << attached.message;
    // The counters are reset after attaching, so searchStarts and directoryListings count the
    // search alone and not the reading of the image.
    guardian::reset_host_counters();
  }

  // Writes each file (code 100) and attaches the image.
  void files(const std::vector<std::string>& names) {
    // Every file gets code 100. Tests that need another code or label write that file with image_
    // directly.
    for (const std::string& name : names) image_.file(name, 100);
    attach();
  }

  // Runs a whole search: start, next until the end, finish.
  static Search search(std::string_view pattern, std::optional<INT> options = std::nullopt) {
    // search uses no fixture state, so the lambda in ListsEachSubvolumeOnce can call it against an
    // image of its own.
    Search result;
    FindContext context;
    // The start code is recorded, but NEXT is still called. After a failed start, NEXT must report
    // a nonzero code, so endError is set on every path.
    result.startError = ZRN_QSK_START_(context, pattern, options);
    // 36 bytes is the smallest buffer NEXT takes; SmallNameBufferIsRefusedWithoutLosingAName shows
    // 35 being refused with 563.
    std::array<char, 36> name{};
    INT length = 0;
    guardian::TypeInfo info{};
    // The guard stops a finder that never reports its end from hanging the test. The largest
    // search here returns 106 names.
    for (int guard = 0; guard < 100000; ++guard) {
      const INT error = ZRN_QSK_NEXT_(context, name, length, &info);
      if (error != 0) {
        result.endError = error;
        break;
      }
      // Only the first length bytes of the buffer belong to the name.
      result.found.push_back({std::string(name.data(), static_cast<std::size_t>(length)), info});
    }
    // FINISH is called even when START failed, so each failed start also shows that finishing it
    // is harmless.
    ZRN_QSK_FINISH_(context);
    return result;
  }

  // Returns the names alone. A failed start is reported without stopping the test, with the
  // pattern in the message, and the end code is ignored.
  static std::vector<std::string> names(std::string_view pattern,
                                        std::optional<INT> options = std::nullopt) {
    const Search result = search(pattern, options);
    EXPECT_EQ(result.startError, 0) << pattern;
    std::vector<std::string> out;
    for (const Found& f : result.found) out.push_back(f.name);
    return out;
  }

  testing::TempDir dir_;
  tools::ImageWriter image_;
};

using Names = std::vector<std::string>;

TEST_F(FinderTest, WalksEverySubvolumeOfEveryVolumeInOrder) {
  // Written out of order: the finder's order is the platform's, not the host's.
  files({"$WORK.TOOLS.B", "$DATA.SUBB.FILE1", "$DATA.SUBA.FILE2", "$DATA.SUBA.FILE1",
         "$WORK.TOOLS.A"});
  // An empty subvolume yields no names, and the walk must carry on past it to $WORK.
  image_.dir("$DATA.EMPTY");
  attach();
  // Names come back sorted by volume, then subvolume, then file ID, whatever order they were
  // written in.
  EXPECT_EQ(names("$*.*.*"),
            (Names{"\\SYS1.$DATA.SUBA.FILE1", "\\SYS1.$DATA.SUBA.FILE2", "\\SYS1.$DATA.SUBB.FILE1",
                   "\\SYS1.$WORK.TOOLS.A", "\\SYS1.$WORK.TOOLS.B"}));
}

TEST_F(FinderTest, UnreadableSubvolumeIsPassedOverAndEachIsListedOnce) {
  files({"$DATA.SUBA.FILE1", "$DATA.SUBB.FILE1", "$DATA.SUBB.FILE2", "$DATA.SUBC.FILE1"});
  // The RecordingHost replaces the real host for this scope and records each host call, so its
  // counts cover only what follows.
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  // Host listings come back reversed, so the ascending result below has to come from the finder's
  // own ordering.
  host.reverse_listings(true);
  // Listing /data/subb fails with EACCES. Its two files drop out, and the walk goes on to SUBC
  // instead of ending.
  host.fail(guardian::testhost::HostOp::kList, "/data/subb", EACCES);
  attach();
  // Only calls made by the search remain to be counted.
  host.clear_calls();  // attaching reads system.conf
  EXPECT_EQ(names("$DATA.*.*"), (Names{"\\SYS1.$DATA.SUBA.FILE1", "\\SYS1.$DATA.SUBC.FILE1"}));
  // Each subvolume is listed exactly once, including the one that failed: it is neither retried
  // nor listed twice.
  for (const char* subvolume : {"/data/suba", "/data/subb", "/data/subc"}) {
    EXPECT_EQ(host.count(guardian::testhost::HostOp::kList, subvolume), 1) << subvolume;
  }
  // Finding names needs listings only: no file is opened or read.
  EXPECT_EQ(host.count(guardian::testhost::HostOp::kOpen), 0);
  EXPECT_EQ(host.count(guardian::testhost::HostOp::kRead), 0);
}

TEST_F(FinderTest, SelectsByEveryPartOfThePattern) {
  files({"$DATA.SUBA.PROG1", "$DATA.SUBA.TEXT1", "$DATA.SUBB.PROG2", "$DATA.OTHER.PROG3",
         "$WORK.SUBA.PROG4"});
  // The lower-case template still matches the upper-case names. OTHER fails sub* and TEXT1 fails
  // prog*.
  EXPECT_EQ(names("$data.sub*.prog*"),
            (Names{"\\SYS1.$DATA.SUBA.PROG1", "\\SYS1.$DATA.SUBB.PROG2"}));
  // '?' stands for one character, so PROG1 and PROG4 fit. SUBB's PROG2 is left out by the
  // subvolume part.
  EXPECT_EQ(names("$*.SUBA.PROG?"), (Names{"\\SYS1.$DATA.SUBA.PROG1", "\\SYS1.$WORK.SUBA.PROG4"}));
  // A partial template is completed with the default volume and subvolume.
  files({"$SYSTEM.SYSTEM.TACL"});
  // Here the defaults are $SYSTEM.SYSTEM, so the single-part TACL becomes $SYSTEM.SYSTEM.TACL.
  EXPECT_EQ(names("TACL"), (Names{"\\SYS1.$SYSTEM.SYSTEM.TACL"}));
  // A template that matches nothing still starts with 0 (names checks that) and simply yields no
  // names.
  EXPECT_EQ(names("$DATA.NOSUCH.*"), Names{});
}

TEST_F(FinderTest, ReturnsEntityInformationOfEachFile) {
  // The host file is written directly with the label "k,700" rather than through image_.file, so
  // its entity information differs from a plain file's.
  tools::write_host_file(image_.host_path("$DATA.SUB.KEYED", "k,700"), "");
  image_.file("$DATA.SUB.PROG", 800);
  attach();
  const Search result = search("$DATA.SUB.*");
  // KEYED sorts before PROG, so it is index 0.
  ASSERT_EQ(result.found.size(), 2U);
  EXPECT_EQ(result.found[0].name, "\\SYS1.$DATA.SUB.KEYED");
  // info[4] carries each file's code (700, 800), while info[0] and info[3] tell the "k"-labelled
  // file from the plain one.
  EXPECT_EQ(result.found[0].info[0], 3);
  EXPECT_EQ(result.found[0].info[3], 3);
  EXPECT_EQ(result.found[0].info[4], 700);
  EXPECT_EQ(result.found[1].info[3], 0);
  EXPECT_EQ(result.found[1].info[4], 800);
}

TEST_F(FinderTest, VersionEntryStartsTheSameSearch) {
  files({"$DATA.SUB.A", "$DATA.SUB.B"});
  FindContext context;
  // The entry point with a version in its name starts the same search as ZRN_QSK_START_, taking
  // the same context and template.
  ASSERT_EQ(K5830M11_QUICKSEEK101_30APR2010(context, "$DATA.SUB.*"), 0);
  std::array<char, 36> name{};
  INT length = 0;
  // NEXT is called here without the type-information pointer.
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  EXPECT_EQ(std::string(name.data(), static_cast<std::size_t>(length)), "\\SYS1.$DATA.SUB.A");
  ZRN_QSK_FINISH_(context);
}

// $DATA holds A, a run ZYQ00000..ZYQ00099, then ZYR and ZZ; $WORK another run.
class ZyqTest : public FinderTest {
 protected:
  // Writes 106 files: 100 ZYQnnnnn subvolumes between A and ZYR in $DATA, plus ZYQA and ZYQZZZZZ
  // after B in $WORK.
  void SetUp() override {
    Names all = {"$DATA.A.F", "$DATA.ZYR.F",  "$DATA.ZZ.F",
                 "$WORK.B.F", "$WORK.ZYQA.F", "$WORK.ZYQZZZZZ.F"};
    for (int i = 0; i < 100; ++i) {
      // The nine bytes hold "ZYQ", five digits and the terminating zero.
      char subvolume[9];
      std::snprintf(subvolume, sizeof subvolume, "ZYQ%05d", i);
      all.push_back(std::string("$DATA.") + subvolume + ".F");
    }
    files(all);
  }
};

TEST_F(ZyqTest, PassesOverEachRunWithOneRestart) {
  // None of the ZYQ subvolumes are listed by default, in either volume, while ZYR and ZZ, which
  // sort right after the run, still are.
  EXPECT_EQ(names("$*.*.F"), (Names{"\\SYS1.$DATA.A.F", "\\SYS1.$DATA.ZYR.F", "\\SYS1.$DATA.ZZ.F",
                                    "\\SYS1.$WORK.B.F"}));
  // One outer search, one restart per run of ZYQ subvolumes (two), one inner
  // search per other subvolume (four).
  EXPECT_EQ(guardian::host_counters().searchStarts, 1 + 2 + 4);
}

TEST_F(ZyqTest, IncludeZyqSearchesThemLikeAnyOther) {
  // INCLUDEZYQ brings in all 106 files: the 6 others plus the 100 in the run.
  const Names found = names("$*.*.F", INCLUDEZYQ);
  ASSERT_EQ(found.size(), 106U);
  // $DATA.A.F is index 0, so ZYQ00000 is 1 and ZYQ00099 is 1 + 99 = 100. ZYR, ZZ, B, ZYQA and
  // ZYQZZZZZ then fill 101 to 105.
  EXPECT_EQ(found[1], "\\SYS1.$DATA.ZYQ00000.F");
  EXPECT_EQ(found[100], "\\SYS1.$DATA.ZYQ00099.F");
  EXPECT_EQ(found[105], "\\SYS1.$WORK.ZYQZZZZZ.F");
  // One outer search plus one inner search per subvolume, with no restarts.
  EXPECT_EQ(guardian::host_counters().searchStarts, 1 + 106);
}

TEST_F(FinderTest, ListsEachSubvolumeOnce) {
  // Listings grow with subvolumes, never with files.
  auto listings = [](int subvolumes, int filesEach) {
    testing::TempDir dir;
    tools::ImageWriter image(dir.path());
    for (int s = 0; s < subvolumes; ++s) {
      for (int f = 0; f < filesEach; ++f) {
        image.file("$DATA.S" + std::to_string(s) + ".F" + std::to_string(f), 100);
      }
    }
    EXPECT_TRUE(guardian::attach_system(dir.path().string()).ok);
    guardian::reset_host_counters();
    EXPECT_EQ(names("$DATA.*.*").size(), static_cast<std::size_t>(subvolumes * filesEach));
    return guardian::host_counters().directoryListings;
  };
  // one is the cost of a single subvolume, including whatever listings the walk above the
  // subvolumes needs.
  const long one = listings(1, 1);
  EXPECT_EQ(listings(1, 50), one);
  // Ten subvolumes cost 9 more listings than one, one per added subvolume, and 20 files in each
  // add nothing more.
  EXPECT_EQ(listings(10, 1), one + 9);
  EXPECT_EQ(listings(10, 20), one + 9);
}

TEST_F(FinderTest, ExtendedTemplateFiltersExactly) {
  files({"$DATA01.SUB.ABC",    // fits
         "$DATA01.SUB.AB1",    // fits the coarse pattern, not the letter run
         "$DATA02.SUB.XYZ",    // fits
         "$DATAX1.SUB.ABC",    // fits the coarse pattern, not the digit class
         "$DATA1.SUB.ABC",     // one digit only
         "$DATA01.OTHER.ABC",  // other subvolume
         "$DATA01.SUB.A"});    // a run of one letter
  // {nn} takes exactly two digits and {..a} takes a run of letters. The one-letter A passes, while
  // AB1, $DATAX1 and the one-digit $DATA1 do not.
  EXPECT_EQ(names("$DATA{nn}.SUB.{..a}"),
            (Names{"\\SYS1.$DATA01.SUB.A", "\\SYS1.$DATA01.SUB.ABC", "\\SYS1.$DATA02.SUB.XYZ"}));
  // ABC and XYZ have a letter where {..n} would need digits. A passes, which shows {..n} also
  // takes zero digits.
  EXPECT_EQ(names("$DATA{n..n}.S{..a}.{a}{..n}"), (Names{"\\SYS1.$DATA01.SUB.A"}));
}

TEST_F(FinderTest, TemporaryFilesNeedTempfilesAndATwoPartTemplate) {
  // Temporary files are written directly under a volume, with two-part names and code 0.
  image_.file("$DATA.#1234", 0);
  image_.file("$DATA.#56789", 0);
  image_.file("$WORK.#2222", 0);
  files({"$DATA.SUB.FILE"});

  // Without TEMPFILES, a two-part template is refused with 21, the same code as "$DATA.SUB" in
  // StartErrorsYieldNoNames.
  EXPECT_EQ(search("$DATA.*").startError, 21);
  // Only $DATA's temporary files are listed: $WORK.#2222 fails the volume part, and SUB is a
  // subvolume, not a file.
  EXPECT_EQ(names("$DATA.*", TEMPFILES), (Names{"\\SYS1.$DATA.#1234", "\\SYS1.$DATA.#56789"}));
  // The volume wildcard covers both volumes, but #12* leaves only #1234.
  EXPECT_EQ(names("$*.#12*", TEMPFILES), (Names{"\\SYS1.$DATA.#1234"}));
  // With a file-ID part the temporary files are not among the results.
  EXPECT_EQ(names("$DATA.*.*", TEMPFILES), (Names{"\\SYS1.$DATA.SUB.FILE"}));
  EXPECT_EQ(names("$DATA.*.*"), (Names{"\\SYS1.$DATA.SUB.FILE"}));
}

TEST_F(FinderTest, WalksRemoteNodes) {
  // The configuration is rewritten before files attaches, adding the remote node \PROD with number
  // 17.
  image_.conf("node = \\SYS1\nnumber = 5\nremote = \\PROD 17\n");
  // \TEST appears in no configuration, yet "\*" still finds its file below.
  image_.file("\\PROD.$DATA.SUB.REMOTE", 100);
  image_.file("\\TEST.$DISK.SUB.OTHER", 100);
  files({"$DATA.SUB.LOCAL"});
  // The local node comes first, then \PROD, then \TEST.
  EXPECT_EQ(names("\\*.$*.*.*"),
            (Names{"\\SYS1.$DATA.SUB.LOCAL", "\\PROD.$DATA.SUB.REMOTE", "\\TEST.$DISK.SUB.OTHER"}));
  EXPECT_EQ(names("\\PROD.$*.*.*"), (Names{"\\PROD.$DATA.SUB.REMOTE"}));
  // A template with no node part searches the local node only.
  EXPECT_EQ(names("$*.*.*"), (Names{"\\SYS1.$DATA.SUB.LOCAL"}));
}

TEST_F(FinderTest, HostEntriesThatAreNoGuardianNamesAreInvisible) {
  files({"$DATA.SUB.GOOD"});
  // host_path gives the host directory that holds a Guardian subvolume, so entries can be planted
  // beside GOOD.
  const fs::path sub = image_.host_path("$DATA.SUB");
  tools::write_host_file(sub / ".hidden", "");
  tools::write_host_file(sub / "has-dash,100", "");
  tools::write_host_file(sub / "under_score", "");
  tools::write_host_file(sub / "toolongname", "");
  tools::write_host_file(sub / "9digit", "");
  tools::write_host_file(sub / "badlabel,zz", "");
  // A directory sits at the file level of a subvolume.
  fs::create_directories(sub / "adir");  // a directory where a file belongs
  // Subvolume names that are not valid: one with a dash and one ten letters long.
  tools::write_host_file(image_.host_path("$DATA.BAD-SUB.FILE"), "");
  tools::write_host_file(image_.host_path("$DATA.LONGSUBVOL.FILE"), "");
  attach();
  // None of the planted entries is returned, and none of them stops the search from returning
  // GOOD.
  EXPECT_EQ(names("$*.*.*"), (Names{"\\SYS1.$DATA.SUB.GOOD"}));
}

TEST_F(FinderTest, StartErrorsYieldNoNames) {
  // The files would match the prefix of each template that fails.
  image_.file("$DATA.#1234", 0);
  files({"$DATA.SUB.FILE", "$DATA.SUB.ABCDEFGH"});
  struct Row {
    const char* pattern;
    INT options;
    INT error;
  };
  // Each row gives a template, its options and the code START must return.
  const std::vector<Row> rows = {
      {"$DATA", 0, 21},                                       // node and volume only
      {"$DATA.SUB", 0, 21},                                   // no file-ID part
      {"$DATA.SUB.{x}", 0, -7},                               // an item braces do not allow
      {"$DATA.SUB.{nn", 0, -5},                               // a group still open
      {"$DATA.SUB.{a}}", 0, -5},                              // a brace outside a group
      {"$DATA.SUB.F{nnnnnnnnnnnnnnnnnnnnnnnnnnnnn}", 0, -6},  // over 36 bytes translated
      {"$DATA.SUB.BAD NAME", 0, 13},                          // not a name
      {"", 0, 13},                                            // nothing
      // A file-ID pattern longer than its 10 bytes fails after the prefix is
      // known; the temporary file fits that prefix.
      {"$DATA.*.*?*?*?*?*?*", TEMPFILES, 563},
      {"$DATA.*.*?*?*?*?*?*", 0, 563},
  };
  // Every failed start must yield no names, and NEXT must then still report a nonzero end.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    const Search result = search(row.pattern, row.options);
    EXPECT_EQ(result.startError, row.error);
    EXPECT_TRUE(result.found.empty());
    EXPECT_NE(result.endError, 0);
  }
}

TEST_F(FinderTest, EndedSearchStaysEndedAndFinishesQuietly) {
  files({"$DATA.SUB.FILE"});
  FindContext context;
  ASSERT_EQ(ZRN_QSK_START_(context, "$DATA.SUB.*"), 0);
  std::array<char, 36> name{};
  INT length = 0;
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  // Once the only name is returned, NEXT reports the end, and it keeps doing so without starting
  // the search again.
  EXPECT_NE(ZRN_QSK_NEXT_(context, name, length), 0);
  EXPECT_NE(ZRN_QSK_NEXT_(context, name, length), 0);  // not started again
  ZRN_QSK_FINISH_(context);
  // A second FINISH on a finished context does no harm.
  ZRN_QSK_FINISH_(context);
  // Abandoned early, then started again: the context is as good as new.
  ASSERT_EQ(ZRN_QSK_START_(context, "$DATA.SUB.*"), 0);
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  // FINISH returns 0 when a search is abandoned after one name, before its end.
  EXPECT_EQ(ZRN_QSK_FINISH_(context), 0);
  ASSERT_EQ(ZRN_QSK_START_(context, "$DATA.SUB.*"), 0);
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  EXPECT_EQ(std::string(name.data(), static_cast<std::size_t>(length)), "\\SYS1.$DATA.SUB.FILE");
  ZRN_QSK_FINISH_(context);
}

TEST_F(FinderTest, SmallNameBufferIsRefusedWithoutLosingAName) {
  files({"$DATA.SUB.A", "$DATA.SUB.B"});
  FindContext context;
  ASSERT_EQ(ZRN_QSK_START_(context, "$DATA.SUB.*"), 0);
  std::array<char, 36> name{};
  // One byte shorter than the 36 that NEXT needs.
  std::array<char, 35> small{};
  // The -1 sentinel shows that a refused call leaves length as it was.
  INT length = -1;
  // The refusal does not use up the next name: the full-size call that follows still returns A.
  EXPECT_EQ(ZRN_QSK_NEXT_(context, small, length), 563);
  EXPECT_EQ(length, -1);
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  EXPECT_EQ(std::string(name.data(), static_cast<std::size_t>(length)), "\\SYS1.$DATA.SUB.A");
  // The same holds after a name has already been returned: B is refused and then delivered.
  EXPECT_EQ(ZRN_QSK_NEXT_(context, small, length), 563);
  ASSERT_EQ(ZRN_QSK_NEXT_(context, name, length), 0);
  EXPECT_EQ(std::string(name.data(), static_cast<std::size_t>(length)), "\\SYS1.$DATA.SUB.B");
  ZRN_QSK_FINISH_(context);
}

TEST_F(FinderTest, AnyTemplateGivesAResultCode) {
  files({"$DATA.SUB.FILE"});
  // Over-long, wildcard-only and brace-only templates, an embedded NUL (built with an explicit
  // length of 14), raw 0xff bytes, stray dots and backslashes, too many parts, an open group and a
  // bare temporary name.
  const std::vector<std::string> patterns = {
      std::string(300, 'A'),
      std::string(300, '*'),
      std::string(300, '{'),
      "$DATA.SUB." + std::string(290, '?'),
      "$DATA.SUB.{" + std::string(290, 'n') + "}",
      std::string("$DATA.SUB.F\0LE", 14),
      std::string("$DATA.SUB.\xff", 11),
      std::string(1, '\0'),
      std::string(36, '\xff'),
      "\\",
      ".",
      "...",
      "$.*.*",
      "\\*.*",
      "$DATA.SUB.*.*.*",
      "$DATA.SUB.{..",
      "#1234",
  };
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    const Search result = search(pattern);
    // Names are only checked when the start fails. A start that is taken may find names, but the
    // search must still come to an end.
    if (result.startError != 0) {
      EXPECT_TRUE(result.found.empty());
    }
    EXPECT_NE(result.endError, 0);
  }
}

}  // namespace
}  // namespace corveld
