// The program-file writer: internal names, the code 100 block, and native
// files that a standard ELF reader accepts.
#include "tools/lib/objwriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tools/lib/image_writer.h"

namespace corveld::tools {
namespace {

using corveld::testing::run_command;
using corveld::testing::shell_quote;
using corveld::testing::TempDir;

// Renders the fixed-width name bytes as text, so a mismatch prints readably.
std::string as_text(const InternalName& name) {
  return std::string(name.begin(), name.end());
}

// Reads a big-endian 16-bit word: bytes 0x12, 0x34 at at and at+1 give 0x1234.
unsigned word_at(const Bytes& bytes, std::size_t at) {
  return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

TEST(InternalName, LocalAndNetworkForms) {
  // The local form upper-cases volume, subvolume and file and pads each to 8 bytes, 24 in all.
  EXPECT_EQ(as_text(internal_local_name("$zrn1.lib.mylib")), "$ZRN1   LIB     MYLIB   ");
  // The network form is a backslash, the system number as one byte (17 is 0x11), the volume
  // without its $ padded to 6, then subvolume and file at 8 each.
  EXPECT_EQ(as_text(internal_network_name(17, "$DATA.SUB.F")),
            std::string("\\\x11") + "DATA  SUB     F       ");
  // A name without a file part, or with a 10-character subvolume, is refused.
  EXPECT_THROW(internal_local_name("$VOL.SUB"), std::invalid_argument);
  EXPECT_THROW(internal_local_name("$VOL.SUBVOLUME9.F"), std::invalid_argument);
  // The network form has room for a volume of 6 characters only.
  EXPECT_THROW(internal_network_name(1, "$VOLUME7.SUB.F"), std::invalid_argument);
}

TEST(File100, FieldsAtTheirOffsets) {
  Bytes block = make_file100({.executable = false,
                              .countA = 0x1234,
                              .countB = 0x5678,
                              .attrWord = 0x0005,
                              .libName = internal_local_name("$A.B.C")});
  ASSERT_EQ(block.size(), 512u);
  // Both counts land big-endian at offsets 58 and 60, and the library name in its local form at
  // bytes 118 to 141.
  EXPECT_EQ(word_at(block, 58), 0x1234u);
  EXPECT_EQ(word_at(block, 60), 0x5678u);
  EXPECT_EQ(std::string(block.begin() + 118, block.begin() + 142), "$A      B       C       ");
  EXPECT_EQ(word_at(block, 212), 0x4000u);
  EXPECT_EQ(word_at(block, 224), 0x0005u);
  // The size field sets the block length; with no size given the block is 512 bytes.
  EXPECT_EQ(make_file100({.size = 511}).size(), 511u);
}

// Newer readers name the type "LOPROC+0xc8", older ones "<unknown>: 0x700000c8".
bool shows_native_info_entry(const std::string& listing) {
  return listing.find("LOPROC+0xc8") != std::string::npos ||
         listing.find("<unknown>: 0x700000c8") != std::string::npos;
}

// command -v exits 0 only when the tool is found on PATH; the two tests that need it skip rather
// than fail without it.
bool have_readelf() {
  return run_command("command -v llvm-readelf").status == 0;
}

// Every kind of native file the writer makes reads cleanly with llvm-readelf
// and shows the NATIVEINFO program header.
TEST(NativeFile, StandardReaderAcceptsEachKind) {
  if (!have_readelf()) GTEST_SKIP() << "llvm-readelf is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    ElfKind kind;
    NativeShape shape;
    const char* headerText;
  };
  // Each case expects one string in the header listing: the ELF class for four cases, and the
  // machine name for the two with two info entries.
  const Case cases[] = {
      {"exec700", ElfKind::k700, {.libName = "$ZRN1.LIB.MYLIB"}, "ELF32"},
      {"dyn700", ElfKind::k700, {.executable = false, .notesAfter = 1}, "ELF32"},
      {"two700", ElfKind::k700, {.libName = "$A.B.C", .infoEntries = 2}, "MIPS"},
      {"exec800", ElfKind::k800, {.libName = "$ZRN1.LIB.MYLIB"}, "ELF64"},
      {"dyn800", ElfKind::k800, {.eType = 2, .notesAfter = 2}, "ELF64"},
      {"two800", ElfKind::k800, {.libName = "$A.B.C", .infoEntries = 2}, "IA-64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.path() / c.name;
    Bytes bytes = make_native_file(c.kind, c.shape);
    write_host_file(path,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto result = run_command("llvm-readelf -h -l " + shell_quote(path.string()));
    // Exit 0 with empty standard error means readelf printed no complaint about the file.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Every kind the writer makes, 700 and 800 alike, is big endian.
    EXPECT_NE(result.out.find("big endian"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(c.headerText), std::string::npos) << result.out;
    EXPECT_TRUE(shows_native_info_entry(result.out)) << result.out;
  }
}

// The dynamic segment the writer adds reads with llvm-readelf as a linker's
// does: each need in order, and the search list under its own tag.
TEST(NativeFile, StandardReaderShowsTheDynamicSegment) {
  if (!have_readelf()) GTEST_SKIP() << "llvm-readelf is not installed";
  TempDir dir;
  for (ElfKind kind : {ElfKind::k700, ElfKind::k800}) {
    const auto path = dir.path() / (kind == ElfKind::k700 ? "dll700" : "dll800");
    const Bytes bytes = make_native_file(
        kind,
        {.executable = false,
         .dynamic = DynamicShape{.needs = {"libz.so", "LIBA"}, .runpath = "/G/a/b:/usr/lib"}});
    write_host_file(path,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const auto result = run_command("llvm-readelf --dynamic " + shell_quote(path.string()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto first = result.out.find("Shared library: [libz.so]");
    EXPECT_NE(first, std::string::npos) << result.out;
    // The needs must show in the order given, LIBA after libz.so.
    EXPECT_GT(result.out.find("Shared library: [LIBA]"), first) << result.out;
    EXPECT_NE(result.out.find("Library runpath: [/G/a/b:/usr/lib]"), std::string::npos)
        << result.out;
  }
}

TEST(NativeFile, NativeInfoRecordHoldsNameLengthAndFlags) {
  struct Case {
    ElfKind kind;
    std::size_t recordSize, nameAt, lengthAt;
  };
  // Per kind, these are the record size and the offsets of the name and the length field within
  // the NATIVEINFO record.
  for (Case c : {Case{ElfKind::k700, 664, 72, 200}, Case{ElfKind::k800, 408, 24, 144}}) {
    Bytes bytes =
        make_native_file(c.kind, {.infoFlags = 0x0101, .libName = "$X.Y.Z", .loadsBefore = 0});
    const ElfLayout& layout = elf_layout(c.kind);
    // With no PT_LOAD entry, the record follows the one-entry table.
    std::size_t record = (layout.headerSize + layout.entrySize + 7) / 8 * 8;
    // With loadsBefore 0 nothing follows the record, so the file ends exactly at record +
    // recordSize.
    ASSERT_EQ(bytes.size(), record + c.recordSize);
    // The flags are the big-endian word at record+6; the name is stored unpadded at nameAt, and
    // the word at lengthAt+2 holds its length, 6.
    EXPECT_EQ(word_at(bytes, record + 6), 0x0101u);
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(record + c.nameAt),
                          bytes.begin() + static_cast<long>(record + c.nameAt + 6)),
              "$X.Y.Z");
    EXPECT_EQ(word_at(bytes, record + c.lengthAt + 2), 6u);
  }
}

TEST(NativeFile, FarRecordIsWrittenBehindAHole) {
  TempDir dir;
  // The directory sub does not exist yet; file_size below would throw unless the writer creates
  // it.
  auto path = dir.path() / "sub" / "far";
  // The offset is just past 4 GiB: 2^32 + 0x1000 = 4294971392.
  const std::uint64_t offset = (std::uint64_t{1} << 32) + 0x1000;
  write_far_native_file(path, ElfKind::k800, {.libName = "$A.B.C"}, offset);
  // A size of offset + 408 shows that the 408-byte code 800 record is placed at offset and ends
  // the file.
  EXPECT_EQ(std::filesystem::file_size(path), offset + 408);
  // The same offset is refused for code 700, whose ELF32 offsets are 32 bits wide.
  EXPECT_THROW(write_far_native_file(path, ElfKind::k700, {}, offset), std::invalid_argument);
}

}  // namespace
}  // namespace corveld::tools
