// The dynamic segment reader, over files that the writer puts into a
// temporary system image: what a linker writes, and each way a file can fail
// to hold together.
#include "objinfo/dynamic.h"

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

namespace corveld::objinfo {
namespace {

namespace fs = std::filesystem;
using tools::Bytes;
using tools::DynamicShape;
using tools::ElfKind;
using tools::NativeShape;

// Each test gets its own temporary directory holding a system image. The counter files_ gives
// every written file a new name.
class DynamicTest : public ::testing::Test {
 protected:
  // The configuration names the local node before any file is written or read.
  void SetUp() override { image_.conf("node = \\HOME\nnumber = 3\n"); }

  // Writes the file, reads it by name and checks that it was left as it was
  // and that nothing stays open.
  DynamicList read(const Bytes& bytes) {
    // Code 800 files go under $DATA.DLLS, one new name per call, so no case reads a file left by
    // another.
    const std::string name = "$DATA.DLLS.F" + std::to_string(++files_);
    const fs::path path = image_.file(name, 800, bytes);
    // Attaching after the write makes the new file visible to the read that follows.
    const auto attached = guardian::attach_system(dir_.path().string());
    EXPECT_TRUE(attached.ok) << attached.message;
    DynamicList list = read_dynamic_list(name);
    // The reader must close what it opened on every path, the invalid and unreadable ones
    // included.
    EXPECT_EQ(guardian::host_counters().openFiles, 0);
    EXPECT_EQ(testing::read_file(path), std::string(bytes.begin(), bytes.end()));
    return list;
  }

  // Builds a non-executable native file carrying the dynamic shape. A given size sets the file's
  // length, which the invalid cases use to cut a string table short.
  static Bytes file(ElfKind kind, DynamicShape dynamic, std::optional<std::size_t> size = {}) {
    NativeShape shape;
    shape.executable = false;
    shape.dynamic = std::move(dynamic);
    shape.size = size;
    return tools::make_native_file(kind, shape);
  }

  testing::TempDir dir_;
  tools::ImageWriter image_{dir_.path()};
  int files_ = 0;
};

// Both word sizes run the same cases. Needs come back in file order with duplicates kept, and a
// run path wins over an rpath. hasSearchList alone tells an empty run path from none at all. Cases
// at exactly kMaxNeeds and kMaxDynamicString still read, so those limits are inclusive.
TEST_F(DynamicTest, ReadsNeedsInOrderAndTheSearchListOfBothWordSizes) {
  struct Case {
    const char* label;
    DynamicShape shape;
    std::vector<std::string> needs;
    std::string searchList;
    bool hasSearchList;
  };
  const std::vector<Case> cases = {
      {"needs and a run path",
       {.needs = {"libzeta.so", "LIBALPHA", "libzeta.so"}, .runpath = "/G/data/dlls:/usr/lib"},
       {"libzeta.so", "LIBALPHA", "libzeta.so"},
       "/G/data/dlls:/usr/lib",
       true},
      {"an old rpath", {.needs = {"a"}, .rpath = "/lib"}, {"a"}, "/lib", true},
      {"the run path before the rpath",
       {.needs = {"a"}, .runpath = "/new", .rpath = "/old"},
       {"a"},
       "/new",
       true},
      {"an empty run path", {.needs = {"a"}, .runpath = ""}, {"a"}, "", true},
      {"needs only", {.needs = {"libc.so"}}, {"libc.so"}, "", false},
      {"no needs at all", {}, {}, "", false},
      {"as many needs as allowed",
       {.needs = std::vector<std::string>(kMaxNeeds, "l")},
       std::vector<std::string>(kMaxNeeds, "l"),
       "",
       false},
      {"the longest name allowed",
       {.needs = {std::string(kMaxDynamicString, 'n')}},
       {std::string(kMaxDynamicString, 'n')},
       "",
       false},
  };
  // k700 files carry the 32-bit class and k800 files the 64-bit one.
  for (ElfKind kind : {ElfKind::k700, ElfKind::k800}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (kind == ElfKind::k700 ? " (32)" : " (64)"));
      const DynamicList list = read(file(kind, c.shape));
      EXPECT_EQ(list.status, DynamicStatus::kRead) << list.problem;
      EXPECT_EQ(list.elfClass, kind == ElfKind::k700 ? 32 : 64);
      EXPECT_EQ(list.elfType, kElfTypeShared);
      EXPECT_EQ(list.needs, c.needs);
      EXPECT_EQ(list.searchList, c.searchList);
      EXPECT_EQ(list.hasSearchList, c.hasSearchList);
    }
  }
}

// A program without a dynamic segment reads with no needs rather than failing.
TEST_F(DynamicTest, FilesWithoutADynamicSegmentOrELFHeader) {
  const DynamicList program = read(tools::make_file800());
  EXPECT_EQ(program.status, DynamicStatus::kRead);
  EXPECT_TRUE(program.needs.empty());
  EXPECT_EQ(program.elfType, 100);

  // Files that do not start with the ELF magic, an empty one included, are kNotElf rather than
  // invalid.
  EXPECT_EQ(read(Bytes{'#', '!', '/', 'b'}).status, DynamicStatus::kNotElf);
  EXPECT_EQ(read(Bytes{}).status, DynamicStatus::kNotElf);
  // No program header table, with entries said to be of no size.
  Bytes noTable = tools::make_file800({.phnum = 0});
  // Bytes 54 and 55 hold e_phentsize in a 64-bit ELF header. With no entries, a zero entry size is
  // no error.
  noTable[54] = noTable[55] = 0;  // e_phentsize
  EXPECT_EQ(read(noTable).status, DynamicStatus::kRead);
  Bytes badClass = tools::make_file800();
  // Byte 4 is the ELF class. 9 is neither the 32-bit nor the 64-bit value, so the file is invalid.
  badClass[4] = 9;
  EXPECT_EQ(read(badClass).status, DynamicStatus::kInvalid);
}

// Each fault makes the file invalid with its reason; nothing of it is kept,
// and no read goes beyond the bounds.
TEST_F(DynamicTest, HostileSegmentsAreInvalidWithTheirReason) {
  // Four names make the string table long enough that cutting two bytes off the whole file ends it
  // inside the table.
  const std::vector<std::string> fourNames = {"liba", "libb", "libc", "libd"};
  const Bytes whole = file(ElfKind::k800, {.needs = fourNames});
  struct Case {
    const char* label;
    Bytes bytes;
    std::string_view problem;
  };
  // Offsets near the top of the 64-bit range must be reported as out of the file, not wrapped into
  // it. The 100,000 needs and the 64 KiB strings exceed the limits their messages name.
  const std::vector<Case> cases = {
      {"a dynamic segment out of the file",
       file(ElfKind::k800, {.needs = {"a"}, .segmentOffset = 1U << 20}),
       "the dynamic segment lies out of the file"},
      {"a dynamic segment at an offset no file reaches",
       file(ElfKind::k800, {.needs = {"a"}, .segmentOffset = ~0ULL - 7}),
       "the dynamic segment lies out of the file"},
      {"tags without DT_NULL", file(ElfKind::k800, {.needs = {"a"}, .terminated = false}),
       "the tag list has no DT_NULL within its segment"},
      {"a segment longer than any tag list",
       file(ElfKind::k800, {.needs = {"a"}, .segmentSize = 1ULL << 40, .terminated = false}),
       "the dynamic segment lies out of the file"},
      {"a string table in no loaded segment",
       file(ElfKind::k800, {.needs = {"a"}, .tableAddress = 0x7000}),
       "the string table lies outside every loaded segment"},
      {"a name beyond the string table's size",
       file(ElfKind::k800, {.needs = {"liba", "libb"}, .tableSize = 6}),
       "a name lies outside the string table"},
      {"a string without its end", file(ElfKind::k800, {.needs = {"liba"}, .tableSize = 4}),
       "a string of the string table has no end"},
      {"a string table cut off by the file's end",
       file(ElfKind::k800, {.needs = fourNames}, whole.size() - 2),
       "the string table lies out of the file"},
      {"100,000 needs", file(ElfKind::k800, {.needs = std::vector<std::string>(100000, "l")}),
       "more than 1024 needed DLLs"},
      {"a DLL name of 64 KiB", file(ElfKind::k800, {.needs = {std::string(65536, 'n')}}),
       "a string longer than 4096 bytes"},
      {"a search list of 64 KiB",
       file(ElfKind::k800, {.needs = {"a"}, .runpath = std::string(65536, ':')}),
       "a string longer than 4096 bytes"},
      {"an empty name", file(ElfKind::k800, {.needs = {""}}), "an empty DLL name"},
      {"a program header table out of the file", tools::make_file800({.phoff = 1ULL << 32}),
       "the program header table lies out of the file"},
      {"a header cut short", tools::make_file800({.size = 40}), "the ELF header is cut short"},
  };
  // Every case must also leave needs and searchList empty, so nothing read before the problem is
  // kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DynamicList list = read(c.bytes);
    EXPECT_EQ(list.status, DynamicStatus::kInvalid);
    EXPECT_EQ(list.problem, c.problem);
    EXPECT_TRUE(list.needs.empty());
    EXPECT_TRUE(list.searchList.empty());
  }
}

TEST_F(DynamicTest, AFileThatCannotBeOpenedOrReadIsUnreadable) {
  const Bytes dll = file(ElfKind::k800, {.needs = {"liba"}});
  // The file reads normally first, so the later failures come only from the injected errors.
  EXPECT_EQ(read(dll).status, DynamicStatus::kRead);
  guardian::testhost::RecordingHost host;
  guardian::testhost::ScopedHost use(host);
  // After the first read files_ is 1, so the next file is F2, with host path "/f2,800". A read
  // failing there with EIO makes the list unreadable with kIoError.
  host.fail(guardian::testhost::HostOp::kRead, "/f2,800", EIO);
  const DynamicList failedRead = read(dll);
  EXPECT_EQ(failedRead.status, DynamicStatus::kUnreadable);
  EXPECT_EQ(failedRead.error, guardian::err::kIoError);
  // The third file, F3, fails to open with EACCES, which comes back as kSecurity.
  host.fail(guardian::testhost::HostOp::kOpen, "/f3,800", EACCES);
  const DynamicList failedOpen = read(dll);
  EXPECT_EQ(failedOpen.status, DynamicStatus::kUnreadable);
  EXPECT_EQ(failedOpen.error, guardian::err::kSecurity);
  // A name with no file behind it gives kNoSuchFile.
  EXPECT_EQ(read_dynamic_list("$DATA.DLLS.NOSUCH").error, guardian::err::kNoSuchFile);
}

}  // namespace
}  // namespace corveld::objinfo
