// The resolver over a small image of Guardian subvolumes and an OSS tree:
// the search order, what counts as a DLL, the graph and its completeness,
// and the hostile lists and images that must stay bounded and inside.
#include "dlls/resolver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "guardian/system.h"
#include "guardian/testing/testing_host.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld::dlls {
namespace {

namespace fs = std::filesystem;
using tools::Bytes;
using tools::DynamicShape;
using tools::ElfKind;

// Builds the bytes of a native object through tools::make_native_file. `executable` marks it a
// program rather than a library, and `dynamic` supplies its dynamic list: needs, runpath,
// termination and segment offset.
Bytes native(ElfKind kind, bool executable, DynamicShape dynamic) {
  tools::NativeShape shape;
  shape.executable = executable;
  shape.dynamic = std::move(dynamic);
  return tools::make_native_file(kind, shape);
}
// A library of ElfKind::k800, the kind a default SystemKind takes as a DLL. The default shape has
// no needs, so the DLL is complete by itself.
Bytes dll(DynamicShape dynamic = {}) {
  return native(ElfKind::k800, false, std::move(dynamic));
}
// The same kind marked executable: the resolver reports such a file as not_a_dll even though its
// kind is right, as the "prog" case shows.
Bytes program(DynamicShape dynamic) {
  return native(ElfKind::k800, true, std::move(dynamic));
}

// Each test gets a fresh temporary image that SetUp fills and attaches. A test that writes more
// files afterwards calls attach() again before resolving, so that they are seen.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number 17 given to \PROD lets "/E/prod/G/data/rdlls" reach \PROD.$DATA.RDLLS. A node
    // absent here, such as "nonode", leaves its need missing.
    image_.conf("node = \\HOME\nnumber = 3\nremote = \\PROD 17\n");
    image_.file("$SYSTEM.ZDLL.LIBA", 800, dll());
    image_.file("$SYSTEM.ZDLL.LIBB", 800, dll({.needs = {"liba"}}));
    // A second LIBA, outside the defaults. The default search finds the $SYSTEM.ZDLL copy and a
    // search list naming /G/data/mydlls finds this one, so the expected name shows which directory
    // came first.
    image_.file("$DATA.MYDLLS.LIBA", 800, dll());
    // LIBOWN exists only here, so "libown" is missing unless a search list leads to $DATA.MYDLLS.
    image_.file("$DATA.MYDLLS.LIBOWN", 800, dll());
    image_.file("\\PROD.$DATA.RDLLS.LIBR", 800, dll());
    // PROG, CODE100, NARROW and BROKEN each fail one test of being a DLL: an executable, file code
    // 100, a k700 object on the default 800 system, and a dynamic list left unterminated. The
    // first three give not_a_dll and the last gives invalid.
    image_.file("$SYSTEM.ZDLL.PROG", 800, program({}));
    image_.file("$SYSTEM.ZDLL.CODE100", 100, tools::make_file100({}));
    image_.file("$SYSTEM.ZDLL.NARROW", 800, native(ElfKind::k700, false, {}));
    image_.file("$SYSTEM.ZDLL.BROKEN", 800, dll({.needs = {"a"}, .terminated = false}));
    // SHADOW is a code 100 file in $DATA.FIRST and a proper DLL in the defaults. A search list
    // naming /G/data/first meets the code 100 file first and stops there.
    image_.file("$DATA.FIRST.SHADOW", 100, tools::make_file100({}));
    image_.file("$SYSTEM.ZDLL.SHADOW", 800, dll());
    // CYCA and CYCB need each other and SELF needs itself, so the walk must end on a cycle. TOMISS
    // is a valid DLL whose one need cannot be found.
    image_.file("$SYSTEM.ZDLL.CYCA", 800, dll({.needs = {"cycb"}}));
    image_.file("$SYSTEM.ZDLL.CYCB", 800, dll({.needs = {"cyca"}}));
    image_.file("$SYSTEM.ZDLL.SELF", 800, dll({.needs = {"self"}}));
    image_.file("$SYSTEM.ZDLL.TOMISS", 800, dll({.needs = {"libnone"}}));
    // OSS files are written straight under the image root as host paths. libtext.so has a DLL's
    // name but no object in it, and libdeep.so sits in /usr/local/lib with a runpath to a
    // directory that does not exist.
    oss("usr/lib/libc.so", dll());
    oss("usr/lib/libtext.so", Bytes{'t', 'e', 'x', 't'});
    oss("usr/local/lib/libdeep.so", dll({.needs = {"libc.so"}, .runpath = "/opt/none"}));
    // libout.so is a valid DLL kept beside the image rather than in it. The
    // LookUpsStayInsideTheImage cases aim at it and must find nothing.
    tools::write_host_file(outside() / "libout.so", as_text(dll()));
    attach();
  }

  // ASSERT_TRUE in a void helper returns only from the helper, but the failure still marks the
  // test as failed.
  void attach() {
    const auto attached = guardian::attach_system(image_.root().string());
    ASSERT_TRUE(attached.ok) << attached.message;
  }

  // write_host_file takes text, so the bytes are copied into a std::string unchanged.
  static std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
  void oss(const std::string& path, const Bytes& bytes) const {
    tools::write_host_file(image_.root() / path, as_text(bytes));
  }
  // This lies in the temporary directory beside "image", so it is never under the root the
  // resolver is attached to.
  fs::path outside() const { return dir_.path() / "outside"; }

  // The needs of a list, resolved: name, status and where.
  static std::vector<std::string> described(const Resolver& resolver,
                                            const std::vector<Need>& needs) {
    // Each need becomes "name status", followed by the DLL's name when need.dll is not kNoDll. A
    // missing need therefore has two words, as in "libown missing".
    std::vector<std::string> lines;
    for (const Need& need : needs) {
      std::string line = need.name + " " + std::string(status_word(need.status));
      if (need.dll != kNoDll) line += " " + resolver.dll(need.dll).name;
      lines.push_back(line);
    }
    return lines;
  }

  // An empty searchList sets hasSearchList to false, so "" means no list at all rather than an
  // empty one. The list is always marked 64-bit.
  static objinfo::DynamicList list(std::vector<std::string> needs, std::string searchList = {}) {
    objinfo::DynamicList list;
    list.needs = std::move(needs);
    list.hasSearchList = !searchList.empty();
    list.searchList = std::move(searchList);
    list.elfClass = 64;
    return list;
  }

  // dir_ is declared before image_, so it is constructed first and image_ can be built from its
  // path.
  testing::TempDir dir_;
  tools::ImageWriter image_{dir_.path() / "image"};
};

TEST_F(ResolverTest, TheSearchOrderAndWhatCountsAsADll) {
  struct Case {
    const char* need;
    const char* searchList;
    const char* expected;
  };
  // Guardian names match in any case ("LibA" finds LIBA) but OSS names do not ("LIBC.SO" is
  // missing). Search-list entries are taken without their empty parts, "." or "..". An OSS path or
  // a /G/... path in the need itself is looked up directly, whatever the list says.
  const std::vector<Case> cases = {
      {"liba", "", "liba found \\HOME.$SYSTEM.ZDLL.LIBA"},
      {"LibA", "", "LibA found \\HOME.$SYSTEM.ZDLL.LIBA"},
      {"liba", "/G/data/mydlls", "liba found \\HOME.$DATA.MYDLLS.LIBA"},
      {"liba", "::/G/DATA/MYDLLS::", "liba found \\HOME.$DATA.MYDLLS.LIBA"},
      {"liba", "/G/data/nosuch:/G/data/mydlls", "liba found \\HOME.$DATA.MYDLLS.LIBA"},
      {"libown", "", "libown missing"},
      {"libown", "/G/system/zdll/../../data/./mydlls", "libown found \\HOME.$DATA.MYDLLS.LIBOWN"},
      {"libr", "/E/prod/G/data/rdlls", "libr found \\PROD.$DATA.RDLLS.LIBR"},
      {"libr", "/E/nonode/G/data/rdlls", "libr missing"},
      {"libc.so", "", "libc.so found /usr/lib/libc.so"},
      {"libc.so", "/G/system/zdll", "libc.so found /usr/lib/libc.so"},
      {"/usr/lib/libc.so", "", "/usr/lib/libc.so found /usr/lib/libc.so"},
      {"/usr/lib/../../../usr/lib/libc.so", "",
       "/usr/lib/../../../usr/lib/libc.so found /usr/lib/libc.so"},
      {"usr/lib/libc.so", "", "usr/lib/libc.so found /usr/lib/libc.so"},
      {"/G/system/zdll/liba", "", "/G/system/zdll/liba found \\HOME.$SYSTEM.ZDLL.LIBA"},
      {"/lib/liba", "", "/lib/liba missing"},
      {"LIBC.SO", "", "LIBC.SO missing"},
      {"libnone", "/G/data/mydlls", "libnone missing"},
      {"prog", "", "prog not_a_dll \\HOME.$SYSTEM.ZDLL.PROG"},
      {"code100", "", "code100 not_a_dll \\HOME.$SYSTEM.ZDLL.CODE100"},
      {"narrow", "", "narrow not_a_dll \\HOME.$SYSTEM.ZDLL.NARROW"},
      {"libtext.so", "", "libtext.so not_a_dll /usr/lib/libtext.so"},
      {"broken", "", "broken invalid \\HOME.$SYSTEM.ZDLL.BROKEN"},
      // The first file under the name ends the search, whatever it is.
      {"shadow", "/G/data/first", "shadow not_a_dll \\HOME.$DATA.FIRST.SHADOW"},
      {"shadow", "", "shadow found \\HOME.$SYSTEM.ZDLL.SHADOW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.need) + " in " + c.searchList);
    // Each case gets a fresh Resolver, so no file cached by an earlier case can affect it.
    Resolver resolver(SystemKind{});
    const ProgramDlls result = resolver.resolve_list(list({c.need}, c.searchList));
    EXPECT_EQ(described(resolver, result.needs), std::vector<std::string>{c.expected});
    // complete is expected exactly when the single need was found; every other status leaves the
    // list incomplete.
    EXPECT_EQ(result.complete, std::string_view(c.expected).find(" found ") != std::string::npos);
  }
}

TEST_F(ResolverTest, TheGraphIsTransitiveAndEachFileIsReadOnce) {
  Resolver resolver(SystemKind{});
  // Index 0 is libb (needs liba), 1 is cyca (needs cycb, which needs cyca), 2 is self (needs
  // itself) and 3 is libdeep.so (needs libc.so).
  const ProgramDlls first = resolver.resolve_list(list({"libb", "cyca", "self", "libdeep.so"}));
  EXPECT_TRUE(first.complete);
  // libdeep.so's runpath /opt/none does not exist, so its libc.so comes from the default /usr/lib.
  const Dll& deep = resolver.dll(first.needs[3].dll);
  EXPECT_EQ(described(resolver, deep.needs),
            std::vector<std::string>{"libc.so found /usr/lib/libc.so"});
  const Dll& cycle = resolver.dll(first.needs[1].dll);
  EXPECT_EQ(described(resolver, cycle.needs),
            std::vector<std::string>{"cycb found \\HOME.$SYSTEM.ZDLL.CYCB"});
  // The cycle closes on the existing cyca entry, not on a second copy of it, which is why seven
  // files are enough.
  EXPECT_EQ(described(resolver, resolver.dll(cycle.needs[0].dll).needs),
            std::vector<std::string>{"cyca found \\HOME.$SYSTEM.ZDLL.CYCA"});
  EXPECT_EQ(resolver.dll(first.needs[2].dll).needs[0].dll, first.needs[2].dll);
  // libb, liba, cyca, cycb, self, libdeep.so, libc.so
  EXPECT_EQ(resolver.files_read(), 7U);
  // dlls() holds one entry per file read, so the two counts agree.
  EXPECT_EQ(resolver.dlls().size(), 7U);

  // fileOpens counts opens on the host. Its staying the same shows that every need of the second
  // list was served from what the first list read.
  const auto opensBefore = guardian::host_counters().fileOpens;
  const ProgramDlls second = resolver.resolve_list(list({"cycb", "liba", "libc.so"}));
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(guardian::host_counters().fileOpens, opensBefore);
  EXPECT_EQ(resolver.files_read(), 7U);

  // Counted: the programs that need each DLL themselves and that reach it;
  // the same needs again share their walk.
  for (const ProgramDlls* program : {&first, &second, &second}) resolver.note_program(*program);
  // The counts are read only after settle_counts, which follows every note_program call.
  resolver.settle_counts();
  // Looks a DLL up by the end of its name. The pair (-1,-1) stands for no match, which no
  // expectation accepts.
  const auto counts = [&](const std::string& need) {
    for (const Dll& dll : resolver.dlls()) {
      if (dll.name.ends_with(need)) return std::pair(dll.programsDirect, dll.programsReached);
    }
    return std::pair(-1L, -1L);
  };
  EXPECT_EQ(counts(".LIBB"), std::pair(1L, 1L));
  EXPECT_EQ(counts(".LIBA"), std::pair(2L, 3L));
  EXPECT_EQ(counts(".CYCB"), std::pair(2L, 3L));
  EXPECT_EQ(counts("/libc.so"), std::pair(2L, 3L));

  // tomiss is valid itself, but its need libnone is missing. So third is incomplete and tomiss is
  // not complete, while liba, which needs nothing, is.
  const ProgramDlls third = resolver.resolve_list(list({"liba", "tomiss"}));
  EXPECT_FALSE(third.complete);
  EXPECT_TRUE(resolver.complete(third.needs[0].dll));
  EXPECT_FALSE(resolver.complete(third.needs[1].dll));
  EXPECT_EQ(described(resolver, resolver.dll(third.needs[1].dll).needs),
            std::vector<std::string>{"libnone missing"});
}

// Programs with the same list share one resolution and one walk, and are
// counted as many times as they are.
TEST_F(ResolverTest, ProgramsWithTheSameListShareTheirResolution) {
  // resolve_and_note resolves and notes in one call. An identical list returns the same dlls
  // pointer, while a list that differs only in its search list gets its own.
  Resolver resolver(SystemKind{});
  const auto first = resolver.resolve_and_note(list({"libb", "libnone"}));
  const auto again = resolver.resolve_and_note(list({"libb", "libnone"}));
  const auto other = resolver.resolve_and_note(list({"libb", "libnone"}, "/G/data/mydlls"));
  EXPECT_EQ(first.dlls, again.dlls);
  EXPECT_NE(first.dlls, other.dlls);
  EXPECT_EQ(described(resolver, again.dlls->needs),
            (std::vector<std::string>{"libb found \\HOME.$SYSTEM.ZDLL.LIBB", "libnone missing"}));
  EXPECT_FALSE(again.dlls->complete);
  // broken lists the needs that keep the result incomplete. Here that is only libnone, since libb
  // and its liba are both found.
  ASSERT_EQ(again.broken->size(), 1U);
  EXPECT_EQ((*again.broken)[0]->name, "libnone");
  resolver.settle_counts();
  const Dll& libb = resolver.dll(first.dlls->needs[0].dll);
  // All three results name libb directly, so its direct and reached counts are both 3.
  EXPECT_EQ(libb.programsDirect, 3);
  EXPECT_EQ(libb.programsReached, 3);
  // libb's own need, liba, found through the defaults in $SYSTEM.ZDLL.
  EXPECT_EQ(resolver.dll(libb.needs[0].dll).programsReached, 3);
  EXPECT_EQ(resolver.dll(libb.needs[0].dll).programsDirect, 0);
}

// The program is named by its Guardian name without a node. Its runpath /G/data/mydlls is searched
// before the defaults, so liba comes from $DATA.MYDLLS and libown is found at all.
TEST_F(ResolverTest, AProgramIsReadByItsGuardianName) {
  image_.file("$DATA.PROGS.MAIN", 800,
              program({.needs = {"libown", "liba", "libnone"}, .runpath = "/G/data/mydlls"}));
  // A segment offset of 1<<30 lies far past the end of the file. The list is reported invalid with
  // no needs, and openFiles returning to 0 shows the file was closed on that path too.
  image_.file("$DATA.PROGS.BAD", 800, program({.needs = {"a"}, .segmentOffset = 1U << 30}));
  attach();
  Resolver resolver(SystemKind{});
  const ProgramDlls main = resolver.resolve_program("$DATA.PROGS.MAIN");
  EXPECT_EQ(described(resolver, main.needs),
            (std::vector<std::string>{"libown found \\HOME.$DATA.MYDLLS.LIBOWN",
                                      "liba found \\HOME.$DATA.MYDLLS.LIBA", "libnone missing"}));
  EXPECT_FALSE(main.complete);
  const ProgramDlls bad = resolver.resolve_program("$DATA.PROGS.BAD");
  EXPECT_EQ(bad.listStatus, objinfo::DynamicStatus::kInvalid);
  EXPECT_FALSE(bad.complete);
  EXPECT_TRUE(bad.needs.empty());
  EXPECT_EQ(guardian::host_counters().openFiles, 0);
}

TEST_F(ResolverTest, ASystemOf32BitsTakesCode700Dlls) {
  image_.file("$SYSTEM.ZDLL.LIBR32", 700, native(ElfKind::k700, false, {}));
  attach();
  // SystemKind{32, 700} takes code 700 objects. The code 800 LIBA found in $SYSTEM.ZDLL is
  // therefore not_a_dll on this system.
  Resolver resolver(SystemKind{32, 700});
  EXPECT_EQ(described(resolver, resolver.resolve_list(list({"libr32", "liba"})).needs),
            (std::vector<std::string>{"libr32 found \\HOME.$SYSTEM.ZDLL.LIBR32",
                                      "liba not_a_dll \\HOME.$SYSTEM.ZDLL.LIBA"}));
}

TEST_F(ResolverTest, AFileThatCannotBeReadIsUnreadableAndEndsTheSearch) {
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  // Opens matching these host paths fail with the given errno while `use` keeps the recording host
  // in place for this scope.
  host.fail(guardian::testhost::HostOp::kOpen, "/zdll/liba,800", EACCES);
  host.fail(guardian::testhost::HostOp::kOpen, "/usr/lib/libc.so", EIO);
  attach();
  Resolver resolver(SystemKind{});
  const ProgramDlls result = resolver.resolve_list(list({"liba", "libc.so"}));
  EXPECT_EQ(described(resolver, result.needs),
            (std::vector<std::string>{"liba unreadable \\HOME.$SYSTEM.ZDLL.LIBA",
                                      "libc.so unreadable /usr/lib/libc.so"}));
  // Each errno is kept as a Guardian error: EACCES as err::kSecurity and EIO as err::kIoError. The
  // need stays unreadable instead of moving on to a later directory.
  EXPECT_EQ(resolver.dll(result.needs[0].dll).error, guardian::err::kSecurity);
  EXPECT_EQ(resolver.dll(result.needs[1].dll).error, guardian::err::kIoError);
}

// Nothing outside the image is ever found: ".." stops at its root, and a
// link that leads out of it is absent, and named in the run's record.
TEST_F(ResolverTest, LookUpsStayInsideTheImage) {
  // Three ways out of the image: an absolute link to a file outside, a link that makes /opt a
  // directory outside, and a relative link whose ".." climbs out from usr/lib/sub.
  fs::create_symlink(outside() / "libout.so", image_.root() / "usr/lib/liblink.so");
  fs::create_symlink(outside(), image_.root() / "opt");
  fs::create_directories(image_.root() / "usr/lib/sub");
  fs::create_symlink("../../../../outside/libout.so", image_.root() / "usr/lib/sub/librel.so");
  attach();
  // climb goes up five times from the root and then names the outside directory's full path.
  // Because ".." at the root stays there, the path lands inside the image, where nothing by that
  // name exists.
  const std::string climb = "/../../../../../" + outside().relative_path().string();
  struct Case {
    const char* need;
    std::string searchList;
  };
  const std::vector<Case> cases = {
      {"libout.so", climb},          {"libout.so", "/opt"},  {"liblink.so", ""},
      {"librel.so", "/usr/lib/sub"}, {"/opt/libout.so", ""}, {"../../../outside/libout.so", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.need) + " in " + c.searchList);
    Resolver resolver(SystemKind{});
    const ProgramDlls result = resolver.resolve_list(list({c.need}, c.searchList));
    // A files_read() of 0 shows that nothing outside was opened, not even to be rejected.
    EXPECT_EQ(result.needs[0].status, NeedStatus::kMissing);
    EXPECT_EQ(resolver.files_read(), 0U);
  }
  // The run record outlives each resolver; at least the three links planted above must be counted
  // in it.
  EXPECT_GE(guardian::run_record().linksOutsideCount, 3U);
}

TEST_F(ResolverTest, SearchListsArePlainOnceEachAndEndWithTheDefaults) {
  // Splitting on ':' gives "", "", "//a", "", "/a/./", "/b/../a", "x/y" and "". Empty entries drop
  // out, the three spellings of /a become one, and "x/y" is taken as "/x/y". The four defaults
  // follow at the end.
  EXPECT_EQ(Resolver::search_directories(":://a::/a/./:/b/../a:x/y:"),
            (std::vector<std::string>{"/a", "/x/y", "/lib", "/usr/lib", "/usr/local/lib",
                                      "/G/system/zdll"}));
  // 10,000 directories, most of them the same, cost one look at each distinct one.
  std::string many;
  for (int i = 0; i < 10000; ++i)
    many += (i % 2 == 0 ? "/nowhere" : "/x" + std::to_string(i)) + ":";
  many += "/G/data/mydlls";
  // The 5,000 copies of "/nowhere" collapse into one, the 5,000 distinct "/xN" stay, and
  // /G/data/mydlls follows: 5,002 entries, plus the 4 defaults.
  EXPECT_EQ(Resolver::search_directories(many).size(), 5000U + 2 + 4);
  Resolver resolver(SystemKind{});
  EXPECT_EQ(described(resolver, resolver.resolve_list(list({"liba"}, many)).needs),
            std::vector<std::string>{"liba found \\HOME.$DATA.MYDLLS.LIBA"});
}

TEST_F(ResolverTest, AChainTenThousandDeepIsResolvedWithoutRecursion) {
  // Each l<i>.so needs l<i+1>.so, and the last one needs nothing.
  constexpr int kDepth = 10000;
  for (int i = 0; i < kDepth; ++i) {
    DynamicShape shape;
    if (i + 1 < kDepth) shape.needs = {"l" + std::to_string(i + 1) + ".so"};
    oss("usr/lib/chain/l" + std::to_string(i) + ".so", dll(shape));
  }
  attach();
  Resolver resolver(SystemKind{});
  const ProgramDlls whole = resolver.resolve_list(list({"l0.so"}, "/usr/lib/chain"));
  // The chain's own lists name no directory: only its head is found.
  EXPECT_EQ(resolver.files_read(), 1U);
  EXPECT_FALSE(whole.complete);
  // The program's search list is not passed down to its DLLs. l1.so is looked for only in the
  // defaults, which do not include /usr/lib/chain.
  EXPECT_EQ(resolver.dll(whole.needs[0].dll).needs[0].status, NeedStatus::kMissing);

  // Each link found through its own list reaches the end.
  for (int i = 0; i < kDepth; ++i) {
    // Now every link carries the runpath /usr/lib/deep, so each one finds the next. All 10,000
    // files are read and the whole list is complete.
    DynamicShape shape{.runpath = "/usr/lib/deep"};
    if (i + 1 < kDepth) shape.needs = {"l" + std::to_string(i + 1) + ".so"};
    oss("usr/lib/deep/l" + std::to_string(i) + ".so", dll(shape));
  }
  // The new files are seen only after the system is attached again.
  attach();
  Resolver deep(SystemKind{});
  EXPECT_TRUE(deep.resolve_list(list({"l0.so"}, "/usr/lib/deep")).complete);
  EXPECT_EQ(deep.files_read(), static_cast<std::size_t>(kDepth));
}

}  // namespace
}  // namespace corveld::dlls
