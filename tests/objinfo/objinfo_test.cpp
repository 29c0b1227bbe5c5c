// The program-file inspectors, run over files that the writer puts into a
// temporary system image.
#include "objinfo/objinfo.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "guardian/system.h"
#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/objwriter.h"

namespace corveld {
namespace {

namespace fs = std::filesystem;
using guardian::host_counters;
using tools::Bytes;
using tools::ElfKind;
using tools::File100Shape;
using tools::internal_local_name;
using tools::internal_network_name;
using tools::NativeShape;

using Inspector = INT (*)(const ObjInfoParams&);
// Every output starts at this value, so a test can tell whether an inspector wrote it. The -1
// results leave ISEXECUTABLE here.
constexpr INT kUntouched = 99;

// What the scan driver takes from an inspection.
struct Outcome {
  // 0 when the file was read, -1 when it is not of the inspector's kind, and positive codes such
  // as 11, 13, 14 and 18 for open, name and node errors.
  INT result;
  // -1 for an executable code 100 file, 1 for an executable native file, and 0 for one that is not
  // executable.
  INT isExecutable;
  // The resolved library name, or empty when none came back.
  std::string library;
  // Defaulted equality lets a whole outcome be checked in one EXPECT_EQ; operator<< below prints
  // it when that check fails.
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{result " << o.result << ", executable " << o.isExecutable << ", library \""
             << o.library << "\"}";
}

struct Case {
  const char* label;
  Inspector inspector;
  Bytes bytes;
  Outcome expected;
};

// The expected library name: qualified with the local node \HOME and in upper case, whatever case
// the file held.
constexpr std::string_view kLib = "\\HOME.$ZRN1.LIB.MYLIB";

class ObjInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // \HOME is node 3, $DATA.PROGS is the default for partial names, and \PROD is node 17. The
    // cases rely on each: 17 resolves to \PROD, 3 to the local node, and 42, which no entry names,
    // gives 18.
    image_.conf("node = \\HOME\nnumber = 3\ndefault = $DATA.PROGS\nremote = \\PROD 17\n");
    // The directories exist before the first attach, so put can write files into them.
    image_.dir("$ZRN1.LIB");
    image_.dir("$DATA.PROGS");
    attach();
  }

  // The layer reads each directory once per attach: attach again after
  // writing files.
  void attach() {
    // ASSERT_TRUE in a void helper ends only the helper, so after a failed attach the calling test
    // goes on and fails on its own checks.
    auto attached = guardian::attach_system(dir_.path().string());
    ASSERT_TRUE(attached.ok) << attached.message;
  }

  // Writes bytes as a new file of the given code; returns its Guardian name.
  std::string put(const Bytes& bytes, int code = 100) {
    // Every file gets a fresh name, so no inspection sees a file from an earlier case.
    std::string name = "$DATA.PROGS.F" + std::to_string(++files_);
    lastPath_ = image_.file(name, code, bytes);
    attach();
    return name;
  }

  // Inspects a file the way the scan driver does, and checks on the way that
  // whatever was opened was closed and that the file is unchanged.
  Outcome inspect(Inspector inspector, const Bytes& bytes) {
    const std::string name = put(bytes);
    // The write time is taken first, to show afterwards that the inspector changed neither the
    // content nor the timestamp.
    const auto modified = fs::last_write_time(lastPath_);
    std::array<char, guardian::kMaxNameSize> library{};
    // Start values that show what the inspector writes. The -1 cases expect the length to become 0
    // and isExecutable to stay kUntouched.
    INT libraryLength = 77;
    INT isExecutable = kUntouched;
    const auto before = host_counters();
    const INT result = inspector({.FNAME = name,
                                  .FNUM = -1,
                                  .LIBNAME = library,
                                  .LIBNAMELEN = &libraryLength,
                                  .ISEXECUTABLE = &isExecutable});
    const auto& after = host_counters();
    // Exactly one open and one close per inspection, whatever the result, even for a file of
    // another kind.
    EXPECT_EQ(after.fileOpens - before.fileOpens, 1);
    EXPECT_EQ(after.fileCloses - before.fileCloses, 1);
    EXPECT_EQ(after.openFiles, 0);
    EXPECT_EQ(testing::read_file(lastPath_), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(fs::last_write_time(lastPath_), modified);
    // Keeps the string built just below inside the buffer.
    EXPECT_TRUE(libraryLength >= 0 && libraryLength <= static_cast<INT>(library.size()));
    return {result, isExecutable,
            std::string(library.data(), static_cast<std::size_t>(libraryLength))};
  }

  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(inspect(c.inspector, c.bytes), c.expected);
    }
  }

  // The four attribute outputs, each starting as kUntouched.
  std::array<INT, 4> attributes(Inspector inspector, const Bytes& bytes) {
    // No LIBNAME is given, so only ISEXECUTABLE and the four attribute outputs are passed.
    std::array<INT, 4> out{kUntouched, kUntouched, kUntouched, kUntouched};
    INT isExecutable = 0;
    inspector({.FNAME = put(bytes),
               .ISEXECUTABLE = &isExecutable,
               .ATTRCOUNT = &out[0],
               .ATTRFLAG1 = &out[1],
               .ATTRFLAG2 = &out[2],
               .ATTRFLAG3 = &out[3]});
    return out;
  }

  testing::TempDir dir_;
  tools::ImageWriter image_{dir_.path()};
  fs::path lastPath_;
  int files_ = 0;
};

Bytes file100(File100Shape shape) {
  return tools::make_file100(shape);
}
Bytes file700(NativeShape shape) {
  return tools::make_file700(shape);
}
Bytes file800(NativeShape shape) {
  return tools::make_file800(shape);
}

TEST_F(ObjInfoTest, Code100Header) {
  const auto local = internal_local_name("$zrn1.lib.mylib");
  tools::InternalName odd{};
  odd.fill(0x81);  // e.g. a self-extracting archive: no file name at all
  Bytes big = file100({.libName = local});
  // Filler after the header must not change the outcome, so the bytes that matter lie in the first
  // block.
  big.resize(4096, 0x55);
  // An executable code 100 file reports -1. A network-form name with node 3 comes back as the
  // local \HOME name. An unknown node gives 18 and an unusable name 13, both with ISEXECUTABLE
  // still written and no library. A 511-byte file, an empty file and a 512-byte ELF file all give
  // -1, so a block's worth of bytes alone is not enough.
  run({
      {"executable", GETFILE100ATTRIBUTES, file100({.libName = local}), {0, -1, std::string(kLib)}},
      {"not executable",
       GETFILE100ATTRIBUTES,
       file100({.executable = false, .libName = local}),
       {0, 0, std::string(kLib)}},
      {"no library", GETFILE100ATTRIBUTES, file100({.executable = false}), {0, 0, ""}},
      {"remote node",
       GETFILE100ATTRIBUTES,
       file100({.libName = internal_network_name(17, "$ZRN1.LIB.MYLIB")}),
       {0, -1, "\\PROD.$ZRN1.LIB.MYLIB"}},
      {"own node in network form",
       GETFILE100ATTRIBUTES,
       file100({.libName = internal_network_name(3, "$ZRN1.LIB.MYLIB")}),
       {0, -1, std::string(kLib)}},
      {"unknown node number",
       GETFILE100ATTRIBUTES,
       file100({.libName = internal_network_name(42, "$ZRN1.LIB.MYLIB")}),
       {18, -1, ""}},
      {"not a file name", GETFILE100ATTRIBUTES, file100({.libName = odd}), {13, -1, ""}},
      {"longer than a block", GETFILE100ATTRIBUTES, big, {0, -1, std::string(kLib)}},
      {"511 bytes",
       GETFILE100ATTRIBUTES,
       file100({.size = 511, .libName = local}),
       {-1, kUntouched, ""}},
      {"empty", GETFILE100ATTRIBUTES, {}, {-1, kUntouched, ""}},
      {"ELF file",
       GETFILE100ATTRIBUTES,
       file700({.libName = "$ZRN1.LIB.MYLIB", .size = 512}),
       {-1, kUntouched, ""}},
  });
}

// For 700, a shared object (type 3) and a relocatable file (type 1) are not executable. For 800,
// an e_type of 2 is reported not executable while the default shape is. All-ones e_flags change
// nothing. Names are upper-cased and qualified: a remote node is kept, and a partial name gets
// $DATA from the default and the local node. Unlike code 100, a name that does not parse leaves
// result 0 with an empty library.
TEST_F(ObjInfoTest, NativeHeader) {
  const std::string name = "$zrn1.lib.mylib";
  const std::string lib(kLib);
  // Only the first NATIVEINFO counts. An e_phnum of 0 or 32768 finds no record. A 32-bit file
  // given to the 800 inspector reads with result 0, not executable and without a library. 51 bytes
  // is one short of the 52-byte ELF32 header and gives -1. A 64-bit file cut 20 bytes into its
  // second 56-byte program header, after the 64-byte header, still gives 0.
  run({
      {"700 executable", GETFILE700ATTRIBUTES, file700({.libName = name}), {0, 1, lib}},
      {"700 shared object",
       GETFILE700ATTRIBUTES,
       file700({.eType = 3, .libName = name}),
       {0, 0, lib}},
      {"700 relocatable",
       GETFILE700ATTRIBUTES,
       file700({.eType = 1, .libName = name}),
       {0, 0, lib}},
      {"700 e_flags",
       GETFILE700ATTRIBUTES,
       file700({.eFlags = 0xffffffff, .libName = name}),
       {0, 1, lib}},
      {"800 executable", GETFILE800ATTRIBUTES, file800({.libName = name}), {0, 1, lib}},
      {"800 ET_EXEC is not",
       GETFILE800ATTRIBUTES,
       file800({.eType = 2, .libName = name}),
       {0, 0, lib}},
      {"800 e_flags",
       GETFILE800ATTRIBUTES,
       file800({.eFlags = 0xffffffff, .libName = name}),
       {0, 1, lib}},
      {"remote library",
       GETFILE800ATTRIBUTES,
       file800({.libName = "\\prod.$a.b.c"}),
       {0, 1, "\\PROD.$A.B.C"}},
      {"partial name",
       GETFILE700ATTRIBUTES,
       file700({.libName = "lib.mylib"}),
       {0, 1, "\\HOME.$DATA.LIB.MYLIB"}},
      {"not a file name", GETFILE700ATTRIBUTES, file700({.libName = "no such name!"}), {0, 1, ""}},
      {"no library", GETFILE800ATTRIBUTES, file800({}), {0, 1, ""}},
      {"no NATIVEINFO",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .infoEntries = 0}),
       {0, 1, ""}},
      {"two NATIVEINFO: first",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .infoEntries = 2, .secondLibName = "$X.Y.Z"}),
       {0, 1, lib}},
      {"NATIVEINFO first, notes after",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .loadsBefore = 0, .notesAfter = 3}),
       {0, 1, lib}},
      {"e_phnum 0", GETFILE700ATTRIBUTES, file700({.libName = name, .phnum = 0}), {0, 1, ""}},
      {"e_phnum 32768",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .phnum = 0x8000}),
       {0, 1, ""}},
      {"e_phnum past the table",
       GETFILE800ATTRIBUTES,
       file800({.libName = "", .infoEntries = 0, .phnum = 1000}),
       {0, 1, ""}},
      {"700 e_phoff elsewhere",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .phoff = 4000}),
       {0, 1, lib}},
      {"800 e_phoff elsewhere",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .phoff = 0}),
       {0, 1, lib}},
      {"32-bit class read as 64", GETFILE800ATTRIBUTES, file700({.libName = name}), {0, 0, ""}},
      {"not ELF 700", GETFILE700ATTRIBUTES, file100({}), {-1, kUntouched, ""}},
      {"not ELF 800", GETFILE800ATTRIBUTES, file100({}), {-1, kUntouched, ""}},
      {"empty", GETFILE800ATTRIBUTES, {}, {-1, kUntouched, ""}},
      {"header cut short",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .size = 51}),
       {-1, kUntouched, ""}},
      {"table cut short",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .size = 64 + 56 + 20}),
       {0, 1, ""}},
  });
}

// When the record cannot be reached, the inspector still returns 0 and executable, only without a
// library. 0x80000000 has the top bit of a 32-bit offset set and 0x8000000000000010 lies past
// 2^63, yet neither ends up as a readable position.
TEST_F(ObjInfoTest, NativeRecordOutOfReach) {
  const std::string name = "$ZRN1.LIB.MYLIB";
  // end700 is the full length of a well-formed file, so size end700 - 1 cuts the record's last
  // byte.
  const std::size_t end700 = file700({.libName = name}).size();
  run({
      {"record cut short",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .size = end700 - 1}),
       {0, 1, ""}},
      {"offset past the end",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .infoOffset = 100000}),
       {0, 1, ""}},
      {"700 offset negative",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .infoOffset = 0x80000000}),
       {0, 1, ""}},
      {"800 offset past 2^63",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .infoOffset = 0x8000000000000010}),
       {0, 1, ""}},
  });
}

TEST_F(ObjInfoTest, NativeLibraryNameLength) {
  const std::string name = "$ZRN1.LIB.MYLIB";
  const std::string lib(kLib);
  // Fifteen is the length of "$ZRN1.LIB.MYLIB", so the stored length, not the bytes after it, ends
  // the name and "XYZ" is dropped. Zero and negative lengths name no library. 0x10000 + 15 has 15
  // in its low 16 bits, and the case still names nothing, so the whole field counts.
  run({
      {"700 exact",
       GETFILE700ATTRIBUTES,
       file700({.libName = name + "XYZ", .libNameLen = 15}),
       {0, 1, lib}},
      {"800 exact",
       GETFILE800ATTRIBUTES,
       file800({.libName = name + "XYZ", .libNameLen = 15}),
       {0, 1, lib}},
      {"zero", GETFILE700ATTRIBUTES, file700({.libName = name, .libNameLen = 0}), {0, 1, ""}},
      {"negative", GETFILE800ATTRIBUTES, file800({.libName = name, .libNameLen = -15}), {0, 1, ""}},
      // Lengths beyond the room before the length field name no library.
      {"700 past its room",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .libNameLen = 129}),
       {0, 1, ""}},
      {"800 past its room",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .libNameLen = 121}),
       {0, 1, ""}},
      {"huge",
       GETFILE800ATTRIBUTES,
       file800({.libName = name, .libNameLen = 0x7fffffff}),
       {0, 1, ""}},
      {"low 16 bits would fit",
       GETFILE700ATTRIBUTES,
       file700({.libName = name, .libNameLen = 0x10000 + 15}),
       {0, 1, ""}},
  });
}

// For code 100 the count is the sum of the two counts: 2 + 3 gives 5, and 32767 + 1 comes back as
// -32768. Attribute word 0x0001 sets only the first flag, and 0x0006 the second and third. Native
// flag words map differently for 700 and 800: 0x0003 gives a count of 2 for one and 1 for the
// other.
TEST_F(ObjInfoTest, AttributeOutputs) {
  using A = std::array<INT, 4>;  // ATTRCOUNT, ATTRFLAG1..3
  struct Row {
    const char* label;
    Inspector inspector;
    Bytes bytes;
    A expected;
  };
  const Row rows[] = {
      {"100 count wraps", GETFILE100ATTRIBUTES,
       file100({.countA = 32767, .countB = 1, .attrWord = 0x0001}), A{-32768, 1, 0, 0}},
      {"100 flags", GETFILE100ATTRIBUTES, file100({.countA = 2, .countB = 3, .attrWord = 0x0006}),
       A{5, 0, 1, 1}},
      {"700 0x0058", GETFILE700ATTRIBUTES, file700({.infoFlags = 0x0058}), A{0, 1, 1, 0}},
      {"700 0x0003", GETFILE700ATTRIBUTES, file700({.infoFlags = 0x0003}), A{2, 0, 0, 0}},
      {"700 0x0104", GETFILE700ATTRIBUTES, file700({.infoFlags = 0x0104}), A{0, 0, 0, 1}},
      {"800 0x0101", GETFILE800ATTRIBUTES, file800({.infoFlags = 0x0101}), A{2, 0, 0, 0}},
      {"800 0x0003", GETFILE800ATTRIBUTES, file800({.infoFlags = 0x0003}), A{1, 0, 0, 0}},
      {"800 0x001c", GETFILE800ATTRIBUTES, file800({.infoFlags = 0x001c}), A{0, 1, 1, 1}},
      // Without a record the caller's values stay.
      {"no record", GETFILE800ATTRIBUTES, file800({.infoFlags = 0xffff, .infoEntries = 0}),
       A{kUntouched, kUntouched, kUntouched, kUntouched}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(attributes(row.inspector, row.bytes), row.expected);
  }
}

TEST_F(ObjInfoTest, RecordAbove4GiB) {
  const auto path = image_.host_path("$DATA.PROGS.FAR", "800");
  // The record sits 4096 bytes past 2^32, so only a file position wider than 32 bits reaches it;
  // the library name must still be found.
  const std::uint64_t offset = (std::uint64_t{1} << 32) + 4096;
  tools::write_far_native_file(path, ElfKind::k800, {.libName = "$ZRN1.LIB.MYLIB"}, offset);
  attach();
  std::array<char, 36> library{};
  INT length = 0;
  EXPECT_EQ(
      GETFILE800ATTRIBUTES({.FNAME = "$DATA.PROGS.FAR", .LIBNAME = library, .LIBNAMELEN = &length}),
      0);
  EXPECT_EQ(std::string_view(library.data(), static_cast<std::size_t>(length)), kLib);
}

TEST_F(ObjInfoTest, OpenErrors) {
  const Inspector inspectors[] = {GETFILE100ATTRIBUTES, GETFILE700ATTRIBUTES, GETFILE800ATTRIBUTES};
  struct Row {
    std::string_view name;
    INT expected;
  };
  // A missing file gives 11 whether or not its subvolume exists. A missing volume gives 14, and
  // the name with a hyphen gives 13.
  const Row rows[] = {{"$DATA.PROGS.MISSING", 11},
                      {"$DATA.NOSUB.MISSING", 11},
                      {"$NOVOL.PROGS.F", 14},
                      {"$DATA.PROGS.BAD-NAME", 13}};
  for (Inspector inspector : inspectors) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      std::array<char, 36> library{};
      INT length = 77;
      INT isExecutable = kUntouched;
      EXPECT_EQ(inspector({.FNAME = row.name,
                           .LIBNAME = library,
                           .LIBNAMELEN = &length,
                           .ISEXECUTABLE = &isExecutable}),
                row.expected);
      // On an open error the length is set to 0, while ISEXECUTABLE is left alone.
      EXPECT_EQ(length, 0);
      EXPECT_EQ(isExecutable, kUntouched);
    }
    // Neither a name nor a file number: an error, not a crash.
    const INT result = inspector({});
    EXPECT_NE(result, 0);
    EXPECT_NE(result, kNotThisKind);
    EXPECT_EQ(host_counters().openFiles, 0);
  }
}

// A caller's file is neither opened nor closed, and is left positioned behind
// the last read: the block for code 100, the record for native files.
TEST_F(ObjInfoTest, CallersFileStaysOpenAndPositioned) {
  struct Row {
    Inspector inspector;
    Bytes bytes;
    INT expectedExecutable;
  };
  const Row rows[] = {
      {GETFILE100ATTRIBUTES, file100({.libName = internal_local_name("$ZRN1.LIB.MYLIB")}), -1},
      {GETFILE700ATTRIBUTES, file700({.libName = "$ZRN1.LIB.MYLIB"}), 1},
      {GETFILE800ATTRIBUTES, file800({.libName = "$ZRN1.LIB.MYLIB"}), 1},
  };
  for (const Row& row : rows) {
    Bytes bytes = row.bytes;
    const std::string marker = "BEHIND";
    // "BEHIND" follows the data each inspector reads. The READX below returns exactly these six
    // bytes only if the file was left just behind that data.
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    const std::string name = put(bytes);
    INT fileNumber = -1;
    ASSERT_EQ(guardian::FILE_OPEN_(name, fileNumber, guardian::kAccessReadOnly), 0);
    const auto before = host_counters();
    std::array<char, 36> library{};
    INT length = 0;
    INT isExecutable = 0;
    EXPECT_EQ(row.inspector({.FNUM = fileNumber,
                             .LIBNAME = library,
                             .LIBNAMELEN = &length,
                             .ISEXECUTABLE = &isExecutable}),
              0);
    EXPECT_EQ(std::string_view(library.data(), static_cast<std::size_t>(length)), kLib);
    EXPECT_EQ(isExecutable, row.expectedExecutable);
    // The caller's file number is used as it is: no open or close happens during the inspection.
    EXPECT_EQ(host_counters().fileOpens, before.fileOpens);
    EXPECT_EQ(host_counters().fileCloses, before.fileCloses);
    std::array<char, 16> next{};
    INT count = 0;
    EXPECT_EQ(guardian::READX(fileNumber, next, &count), 0);
    EXPECT_EQ(std::string_view(next.data(), static_cast<std::size_t>(count)), marker);
    EXPECT_EQ(guardian::FILE_CLOSE_(fileNumber), 0);
  }
}

// Without LIBNAME nothing is converted or resolved: a library on an unknown
// node, which the resolve step would report, does not matter then.
// Without LIBNAME there is no name to resolve: a library on a node without a
// number (which the resolve step would refuse) is no error, and LIBNAMELEN
// says that no name was given back.
TEST_F(ObjInfoTest, OmittedLibraryNameSkipsTheResolveStep) {
  struct Omitted {
    Inspector inspector;
    Bytes bytes;
    INT isExecutable;
  };
  const Omitted cases[] = {
      {GETFILE100ATTRIBUTES, file100({.libName = internal_network_name(42, "$ZRN1.LIB.MYLIB")}),
       -1},
      {GETFILE700ATTRIBUTES, file700({.libName = "$A.B.C"}), 1},
      {GETFILE800ATTRIBUTES, file800({.libName = "$A.B.C"}), 1},
  };
  // Node 42 gives 18 in Code100Header, where LIBNAME is passed; here, without LIBNAME, the result
  // is 0.
  for (const Omitted& c : cases) {
    INT isExecutable = kUntouched;
    INT length = kUntouched;
    EXPECT_EQ(
        c.inspector({.FNAME = put(c.bytes), .LIBNAMELEN = &length, .ISEXECUTABLE = &isExecutable}),
        0);
    EXPECT_EQ(isExecutable, c.isExecutable);
    EXPECT_EQ(length, 0);
  }
  EXPECT_EQ(host_counters().openFiles, 0);
}

// FNUM -1 and FNUM left out are the same call.
TEST_F(ObjInfoTest, FileNumberMinusOneOpensByName) {
  const std::string name = put(file700({.libName = "$ZRN1.LIB.MYLIB"}));
  // The empty optional is how FNUM is left out. Both rounds must open and close by name exactly
  // once.
  for (std::optional<INT> fileNumber : {std::optional<INT>(-1), std::optional<INT>()}) {
    std::array<char, 36> library{};
    INT length = 0;
    const auto before = host_counters();
    EXPECT_EQ(GETFILE700ATTRIBUTES(
                  {.FNAME = name, .FNUM = fileNumber, .LIBNAME = library, .LIBNAMELEN = &length}),
              0);
    EXPECT_EQ(std::string_view(library.data(), static_cast<std::size_t>(length)), kLib);
    EXPECT_EQ(host_counters().fileOpens - before.fileOpens, 1);
    EXPECT_EQ(host_counters().fileCloses - before.fileCloses, 1);
  }
}

}  // namespace
}  // namespace corveld
