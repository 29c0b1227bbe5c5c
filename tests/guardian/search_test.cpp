// The name search over a small image: order, patterns per part, the two
// depths, start-after, other nodes, and what the search does not see.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/listing.h"
#include "guardian/testing/testing_host.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

namespace fs = std::filesystem;
using testhost::HostOp;

// The fixture builds one image for every test below: files on two local volumes and on volumes
// under three other nodes, a name directly under a volume ($DATA.#1234), an empty subvolume and
// one holding a single file. The second argument of image.file is the number FINDNEXT later
// reports as the fifth TypeInfo word: #1234, made with 101, reports 101.
class SearchTest : public ImageTest {
 protected:
  void SetUp() override {
    image.file("$SYSTEM.SYSTEM.TACL", 100);
    image.file("$SYSTEM.SYSTEM.FUP", 100);
    image.file("$SYSTEM.SYS01.OSIMAGE", 0);
    image.file("$SYSTEM.SYS02.ZLIB", 800);
    image.file("$DATA.SUB.FILE1", 101);
    image.file("$DATA.SUB.FILE2", 0);
    // #1234 sits directly under the volume with no subvolume, so only two-part searches such as
    // $*.* and $DATA.#* find it; no three-part search below lists it.
    image.file("$DATA.#1234", 101);
    // An empty subvolume shows up as a name in $*.* but adds no file to any three-part search.
    image.dir("$DATA.ZYQ00001");
    image.file("$DATA.ZYQ00002.INSIDE", 100);
    image.file("$DATA.ZZZ.LAST", 100);
    image.file("\\PROD.$ZRN1.LIBS.MYLIB", 100);
    image.file("\\DEV.$D.S.F", 100);
    image.file("\\SYS1.$GHOST.S.F", 100);  // E/<local node> is not the local node
    // No default is given, so the default $SYSTEM.SYSTEM applies, and the bare pattern "tacl"
    // below resolves to $SYSTEM.SYSTEM.TACL.
    attach("node = \\SYS1\nnumber = 1\nremote = \\PROD 17\n");
  }

  // Every name the search finds, joined by blanks ("error N" when it fails).
  static std::string find_all(std::string_view pattern, FindStartOptions options = {}) {
    INT id = 0;
    // A failed start comes back as text such as "error 13", so a case table can expect a refusal
    // the same way it expects names.
    if (INT error = FILENAME_FINDSTART_(id, pattern, options); error != 0) {
      return "error " + std::to_string(error);
    }
    std::string names;
    NameBuffer name;
    INT error = 0;
    // FINDNEXT returns 0 for each name, and any non-zero value ends the loop.
    while ((error = FILENAME_FINDNEXT_(id, name.bytes, name.length)) == 0) {
      names += (names.empty() ? "" : " ") + name.text();
    }
    // The only way the loop may end is end-of-file; any other error counts as a failure and is
    // reported with its pattern.
    EXPECT_EQ(error, err::kEndOfFile) << pattern;
    // Each search is finished here, so searches never pile up toward the limit tested in
    // SearchIdsLimitsAndEnd.
    EXPECT_EQ(FILENAME_FINDFINISH_(id), 0);
    return names;
  }
};

// The result is byte-wise ascending at every level: $DATA before $SYSTEM, and SYS01 < SYS02 <
// SYSTEM because '0' < 'T'. #1234 is absent because it has only three parts, and the empty
// ZYQ00001 adds nothing.
TEST_F(SearchTest, FindsDiskFilesInAscendingOrderWhateverTheHostOrder) {
  testhost::RecordingHost host;
  // The recording host returns each directory listing backwards, so the ascending order above must
  // come from the search itself and not from the host.
  host.reverse_listings(true);
  testhost::ScopedHost use(host);
  EXPECT_EQ(find_all("\\SYS1.$*.*.*"),
            "\\SYS1.$DATA.SUB.FILE1 \\SYS1.$DATA.SUB.FILE2 \\SYS1.$DATA.ZYQ00002.INSIDE "
            "\\SYS1.$DATA.ZZZ.LAST \\SYS1.$SYSTEM.SYS01.OSIMAGE \\SYS1.$SYSTEM.SYS02.ZLIB "
            "\\SYS1.$SYSTEM.SYSTEM.FUP \\SYS1.$SYSTEM.SYSTEM.TACL");
}

// Lowercase patterns match uppercase names, and '*' may match nothing: TACL* finds TACL, and sys*
// also takes SYSTEM. '?' stands for exactly one byte, and a part with no wildcard matches only
// itself, so TAC finds nothing. The number of parts in the pattern sets the depth. Of the other
// nodes, only \PROD holds MYLIB, and only \DEV adds an F* file after the local ones. $GHOST lies
// under the local node's own entry among the other nodes, so it is never searched. An empty part,
// or a node with nothing after it, refuses the start.
TEST_F(SearchTest, PatternsMatchPartByPart) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"$system.sys*.*",
       "\\SYS1.$SYSTEM.SYS01.OSIMAGE \\SYS1.$SYSTEM.SYS02.ZLIB \\SYS1.$SYSTEM.SYSTEM.FUP "
       "\\SYS1.$SYSTEM.SYSTEM.TACL"},
      {"$SYSTEM.SYS0?.*", "\\SYS1.$SYSTEM.SYS01.OSIMAGE \\SYS1.$SYSTEM.SYS02.ZLIB"},
      {"$*.*.f?le1", "\\SYS1.$DATA.SUB.FILE1"},
      {"$*.*.*1", "\\SYS1.$DATA.SUB.FILE1"},
      {"tacl", "\\SYS1.$SYSTEM.SYSTEM.TACL"},
      {"$SYSTEM.SYSTEM.TACL*", "\\SYS1.$SYSTEM.SYSTEM.TACL"},
      {"$SYSTEM.SYSTEM.TAC", ""},
      {"$S*M.*.Z*", "\\SYS1.$SYSTEM.SYS02.ZLIB"},
      // Node, volume and one more part: subvolumes and temporary files.
      {"$*.*",
       "\\SYS1.$DATA.#1234 \\SYS1.$DATA.SUB \\SYS1.$DATA.ZYQ00001 \\SYS1.$DATA.ZYQ00002 "
       "\\SYS1.$DATA.ZZZ \\SYS1.$SYSTEM.SYS01 \\SYS1.$SYSTEM.SYS02 \\SYS1.$SYSTEM.SYSTEM"},
      {"$DATA.#*", "\\SYS1.$DATA.#1234"},
      {"$DATA.ZYQ*", "\\SYS1.$DATA.ZYQ00001 \\SYS1.$DATA.ZYQ00002"},
      {"$*", "\\SYS1.$DATA \\SYS1.$SYSTEM"},
      // Other nodes: the local node first, then the others ascending.
      {"\\*.$*.*.MYLIB", "\\PROD.$ZRN1.LIBS.MYLIB"},
      {"\\*.$*.*.F*",
       "\\SYS1.$DATA.SUB.FILE1 \\SYS1.$DATA.SUB.FILE2 \\SYS1.$SYSTEM.SYSTEM.FUP \\DEV.$D.S.F"},
      {"\\prod.$*.*.*", "\\PROD.$ZRN1.LIBS.MYLIB"},
      {"\\NOWHERE.$*.*.*", ""},
      {"$NOVOL.*.*", ""},
      {"\\*.$GHOST.*.*", ""},
      // Template bytes that reach the search unadjusted are ordinary bytes.
      {"$SYSTEM.SYS~~.*", ""},
      {"$SYSTEM.SYS{NN}.*", ""},
      {"$a..b", "error 13"},
      {"\\SYS1", "error 13"},
  };
  for (const auto& [pattern, expected] : cases) {
    // The pattern is printed with any mismatch, so one failing case can be picked out of the
    // table.
    EXPECT_EQ(find_all(pattern), expected) << pattern;
  }
}

// The host file name carries a label after the comma. Its letter gives the fourth TypeInfo word (e
// gives 2, k gives 3, U gives 0) and its number the fifth; the extents item does not show in
// TypeInfo. A first word of 3 is the disk type requested by {3, 0, {}}.
TEST_F(SearchTest, EntityInformationComesFromTheLabel) {
  image.file("$DATA.KINDS.KEYED", 0);
  corveld::tools::write_host_file(image.host_path("$DATA.KINDS.ENTRY", "e,700,extents=16"), "");
  corveld::tools::write_host_file(image.host_path("$DATA.KINDS.KEYED2", "k,101"), "");
  corveld::tools::write_host_file(image.host_path("$DATA.KINDS.PLAIN", "U,100"), "");
  // The files are added after SetUp has attached, so the system is attached again before the
  // search.
  attach_system(root());
  INT id = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(id, "$DATA.KINDS.*", {3, 0, {}}), 0);
  std::map<std::string, TypeInfo> found;
  NameBuffer name;
  TypeInfo info{};
  while (FILENAME_FINDNEXT_(id, name.bytes, name.length, &info) == 0) found[name.text()] = info;
  FILENAME_FINDFINISH_(id);
  EXPECT_EQ(found["\\SYS1.$DATA.KINDS.ENTRY"], (TypeInfo{3, 0, 0, 2, 700}));
  EXPECT_EQ(found["\\SYS1.$DATA.KINDS.KEYED"], (TypeInfo{3, 0, 0, 0, 0}));
  EXPECT_EQ(found["\\SYS1.$DATA.KINDS.KEYED2"], (TypeInfo{3, 0, 0, 3, 101}));
  EXPECT_EQ(found["\\SYS1.$DATA.KINDS.PLAIN"], (TypeInfo{3, 0, 0, 0, 100}));

  // In a two-part search, '#' sorts before 'K', so the file #1234 with code 101 comes first. The
  // subvolume KINDS follows and reports zeros in its last two words.
  ASSERT_EQ(FILENAME_FINDSTART_(id, "$DATA.*"), 0);
  ASSERT_EQ(FILENAME_FINDNEXT_(id, name.bytes, name.length, &info), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.#1234");
  EXPECT_EQ(info, (TypeInfo{3, 0, 0, 0, 101}));
  ASSERT_EQ(FILENAME_FINDNEXT_(id, name.bytes, name.length, &info), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.KINDS");
  EXPECT_EQ(info, (TypeInfo{3, 0, 0, 0, 0}));  // a subvolume
  FILENAME_FINDFINISH_(id);

  // Asking for another device type than disk finds nothing.
  EXPECT_EQ(find_all("$*.*.*", {6, 0, {}}), "");
}

// The second option field set to 1 makes the third a start-after name. That name does not have to
// exist: ZYQZZZZZ is in no listing, yet the search resumes at ZZZ, the next greater name. The
// search can cross volumes ($DATA into $SYSTEM), and, because the local node comes first, starting
// after the last \SYS1 name leaves only \DEV and then \PROD. Starting after the very last name
// finds nothing.
TEST_F(SearchTest, StartAfterResumesWithTheNextName) {
  auto after = [](std::string_view name) { return FindStartOptions{3, 1, name}; };
  EXPECT_EQ(find_all("$DATA.*", after("\\SYS1.$DATA.ZYQZZZZZ")), "\\SYS1.$DATA.ZZZ");
  EXPECT_EQ(find_all("$DATA.*", after("\\SYS1.$DATA.SUB")),
            "\\SYS1.$DATA.ZYQ00001 \\SYS1.$DATA.ZYQ00002 \\SYS1.$DATA.ZZZ");
  EXPECT_EQ(find_all("$*.*", after("\\SYS1.$DATA.ZYQZZZZZ")),
            "\\SYS1.$DATA.ZZZ \\SYS1.$SYSTEM.SYS01 \\SYS1.$SYSTEM.SYS02 \\SYS1.$SYSTEM.SYSTEM");
  EXPECT_EQ(find_all("$*.*.*", after("\\SYS1.$DATA.SUB.FILE1")),
            "\\SYS1.$DATA.SUB.FILE2 \\SYS1.$DATA.ZYQ00002.INSIDE \\SYS1.$DATA.ZZZ.LAST "
            "\\SYS1.$SYSTEM.SYS01.OSIMAGE \\SYS1.$SYSTEM.SYS02.ZLIB \\SYS1.$SYSTEM.SYSTEM.FUP "
            "\\SYS1.$SYSTEM.SYSTEM.TACL");
  EXPECT_EQ(find_all("\\*.$*.*.*", after("\\SYS1.$SYSTEM.SYSTEM.TACL")),
            "\\DEV.$D.S.F \\PROD.$ZRN1.LIBS.MYLIB");
  EXPECT_EQ(find_all("\\*.$*.*.*", after("\\DEV.$D.S.F")), "\\PROD.$ZRN1.LIBS.MYLIB");
  EXPECT_EQ(find_all("$*.*", after("\\SYS1.$SYSTEM.SYSTEM")), "");
  // A start-after name that is no name starts no search.
  for (std::string_view bad : {"$DATA..SUB", "", "\\", "$DATA.SUB.FILE.X.Y"}) {
    INT id = -7;
    EXPECT_EQ(FILENAME_FINDSTART_(id, "$DATA.*", after(bad)), err::kInvalidName) << bad;
  }
}

// A host entry is skipped rather than refused when its name or label cannot be read as a name.
// This covers a dot, a hyphen, an underscore, nine characters, a leading digit, a non-numeric
// label, an extra label field, an empty label, a directory or FIFO among files, and a broken link.
// A link to a regular file is seen with its target's label. A file among subvolumes, and volume
// entries that are not volume names, are also skipped.
TEST_F(SearchTest, HostEntriesThatAreNoValidNameAreInvisible) {
  const fs::path sub = image.dir("$DATA.ODD");
  corveld::tools::write_host_file(sub / ".hidden,100", "");
  corveld::tools::write_host_file(sub / "bad-name,100", "");
  corveld::tools::write_host_file(sub / "bad_name,100", "");
  corveld::tools::write_host_file(sub / "toolong12,100", "");
  corveld::tools::write_host_file(sub / "9digit,100", "");
  corveld::tools::write_host_file(sub / "badlabel,abc", "");
  corveld::tools::write_host_file(sub / "notype,x,100", "");
  corveld::tools::write_host_file(sub / "empty,", "");
  corveld::tools::write_host_file(sub / "good,100", "");
  corveld::tools::write_host_file(sub / "dup,100", "");
  // dup and DUP both become DUP. Only the first in byte order is kept, so the code reported is
  // 101, not 100.
  corveld::tools::write_host_file(sub / "DUP,101", "");  // sorts first byte-wise: this one is seen
  fs::create_directories(sub / "adir");                  // a directory where files belong
  ASSERT_EQ(mkfifo((sub / "fifo,100").c_str(), 0600), 0);
  fs::create_symlink(sub / "good,100", sub / "link,100");
  fs::create_symlink(sub / "missing", sub / "broken,100");
  corveld::tools::write_host_file(image.root() / "G" / "data" / "plainfile",
                                  "");  // a file where a subvolume belongs
  corveld::tools::write_host_file(image.root() / "G" / "notavol", "");
  fs::create_directories(image.root() / "G" / "vol-x" / "sub");
  attach_system(root());

  INT id = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(id, "$DATA.ODD.*"), 0);
  std::string names;
  NameBuffer name;
  TypeInfo info{};
  while (FILENAME_FINDNEXT_(id, name.bytes, name.length, &info) == 0) {
    names += name.text() + "," + std::to_string(info[4]) + " ";
  }
  FILENAME_FINDFINISH_(id);
  EXPECT_EQ(names, "\\SYS1.$DATA.ODD.DUP,101 \\SYS1.$DATA.ODD.GOOD,100 \\SYS1.$DATA.ODD.LINK,100 ");
  EXPECT_EQ(find_all("$*"), "\\SYS1.$DATA \\SYS1.$SYSTEM");
  EXPECT_EQ(find_all("$DATA.P*"), "");
  // A look-up by name skips the FIFO just as the search does, so the two agree.
  EXPECT_EQ(FILE_GETINFOBYNAME_("$DATA.ODD.FIFO"), err::kNoSuchFile);
}

// The layer knows each program file it finds as parsed, for the procedures
// that take its name next: they read it as they read its text.
TEST_F(SearchTest, AFoundProgramNameReadsAsItsText) {
  // Every part here is eight bytes long. Code 800 marks it as a program file, like ZLIB in SetUp.
  image.file("$LONGVOL.SUBVOLUM.FILENAME", 800);
  attach_system(root());
  for (std::string_view pattern : {"\\*.$*.*.*", "$LONGVOL.*.*"}) {
    INT id = 0;
    ASSERT_EQ(FILENAME_FINDSTART_(id, pattern), 0);
    NameBuffer found;
    int programs = 0;
    while (FILENAME_FINDNEXT_(id, found.bytes, found.length) == 0) {
      const std::string text = found.text();
      std::vector<std::string> parts;
      // Splitting at each dot, including the last part with no dot after it, yields node, volume,
      // subvolume and file id for any name the search returns.
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        parts.push_back(text.substr(at, dot - at));
        at = dot + 1;
      }
      ASSERT_EQ(parts.size(), 4U) << text;
      for (INT level : {kLevelNode, kLevelVolume, kLevelSubvolume, kLevelFileId}) {
        NameBuffer piece;
        // DECOMPOSE of the found name must give back the same text at each level as the split
        // above.
        ASSERT_EQ(FILENAME_DECOMPOSE_(text, piece.bytes, piece.length, level), 0) << text;
        // The index level + 1 assumes the levels count up by one from the node at parts[0].
        EXPECT_EQ(piece.text(), parts[static_cast<std::size_t>(level + 1)]) << text;
      }
      ++programs;
    }
    FILENAME_FINDFINISH_(id);
    EXPECT_GT(programs, 0) << pattern;
  }
}

// Up to 16 searches may be open at once, each with a positive id, and the seventeenth start is
// refused. An id stays invalid once finished: a second finish is refused, and the next start gets
// an id none of the 16 had.
TEST_F(SearchTest, SearchIdsLimitsAndEnd) {
  std::vector<INT> ids;
  for (int i = 0; i < 16; ++i) {
    INT id = 0;
    ASSERT_EQ(FILENAME_FINDSTART_(id, "$*.*.*"), 0);
    EXPECT_GT(id, 0);
    ids.push_back(id);
  }
  INT extra = 0;
  EXPECT_EQ(FILENAME_FINDSTART_(extra, "$*.*.*"), err::kTooManyOpen);
  EXPECT_EQ(FILENAME_FINDFINISH_(ids[0]), 0);
  EXPECT_EQ(FILENAME_FINDFINISH_(ids[0]), err::kInvalidFileNumber);  // stale: harmless
  ASSERT_EQ(FILENAME_FINDSTART_(extra, "$DATA.SUB.FILE1"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), extra), 0) << "an id was reused";

  std::array<char, 10> small{};
  INT length = 0;
  // The found name \SYS1.$DATA.SUB.FILE1 has 21 bytes, so a 10-byte buffer is refused. The name
  // stays queued and the next call with room returns it.
  EXPECT_EQ(FILENAME_FINDNEXT_(extra, small, length), err::kBufferTooSmall);
  NameBuffer name;
  EXPECT_EQ(FILENAME_FINDNEXT_(extra, name.bytes, name.length), 0);  // the name is not lost
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.SUB.FILE1");
  // End-of-file repeats on every later call; it never wraps or turns into another error.
  EXPECT_EQ(FILENAME_FINDNEXT_(extra, name.bytes, name.length), err::kEndOfFile);
  EXPECT_EQ(FILENAME_FINDNEXT_(extra, name.bytes, name.length), err::kEndOfFile);
  EXPECT_EQ(FILENAME_FINDNEXT_(-3, name.bytes, name.length), err::kInvalidFileNumber);
}

// A failed listing skips only that directory. EACCES on $DATA removes SUB.FILE1 and SUB.FILE2, and
// EIO on \PROD's volumes removes nothing that matches F*. FUP and \DEV's F remain.
TEST_F(SearchTest, UnreadableNodesAndVolumesArePassedOver) {
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  host.fail(HostOp::kList, "/G/data", EACCES);
  host.fail(HostOp::kList, "/E/prod/G", EIO);
  EXPECT_EQ(find_all("\\*.$*.*.F*"), "\\SYS1.$SYSTEM.SYSTEM.FUP \\DEV.$D.S.F");
}

TEST_F(SearchTest, EachDirectoryIsListedOncePerRun) {
  testhost::RecordingHost host;
  testhost::ScopedHost use(host);
  // The finder's way: subvolumes first, then one search per subvolume, then
  // look-ups by name of what was found.
  INT outer = 0;
  ASSERT_EQ(FILENAME_FINDSTART_(outer, "\\*.$*.*"), 0);
  NameBuffer sub;
  while (FILENAME_FINDNEXT_(outer, sub.bytes, sub.length) == 0) {
    // A name with '#' is a file directly under a volume and not a subvolume, so no inner search is
    // started under it.
    if (sub.text().find('#') != std::string::npos) continue;
    INT inner = 0;
    ASSERT_EQ(FILENAME_FINDSTART_(inner, sub.text() + ".*"), 0);
    NameBuffer file;
    while (FILENAME_FINDNEXT_(inner, file.bytes, file.length) == 0) {
      EXPECT_EQ(FILE_GETINFOBYNAME_(file.text()), 0) << file.text();
      INT fnum = -1;
      ASSERT_EQ(FILE_OPEN_(file.text(), fnum, kAccessReadOnly), 0) << file.text();
      EXPECT_EQ(FILE_CLOSE_(fnum), 0);
    }
    FILENAME_FINDFINISH_(inner);
  }
  FILENAME_FINDFINISH_(outer);

  // Counting the listings: E gives 1. The G of \SYS1, \PROD and \DEV gives 3, and the local entry
  // under E is never listed. The volumes $SYSTEM, $DATA, $ZRN1 and $D give 4. The subvolumes
  // SYSTEM, SYS01, SYS02, SUB, ZYQ00001, ZYQ00002, ZZZ, LIBS and S give 9.
  std::map<std::string, int> listed;
  for (const testhost::HostCall& call : host.calls()) {
    if (call.op == HostOp::kList) ++listed[call.path];
  }
  EXPECT_EQ(listed.size(), 17u);  // E, 3 nodes' G, 4 volumes, 9 subvolumes
  for (const auto& [path, times] : listed) EXPECT_EQ(times, 1) << path;
  EXPECT_EQ(host_counters().directoryListings, 17);
  // Look-ups and opens of found names are answered without a single stat call, so they reuse what
  // the listings already returned.
  EXPECT_EQ(host.count(HostOp::kStat), 0);
}

}  // namespace
}  // namespace guardian::test
