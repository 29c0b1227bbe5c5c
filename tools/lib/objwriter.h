// Writing program files of file codes 100, 700 and 800 for tests, the sample
// system and benchmarks: a TNS object header block, and big-endian ELF32 and
// ELF64 files with a native program information record (NATIVEINFO) and,
// when asked, a dynamic segment that names the DLLs they need.
//
// The functions throw std::invalid_argument for a request they cannot write
// (a name that does not fit its field, a record offset too far for memory).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corveld::tools {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------- code 100

// A file name in the platform's internal 12-word form.
using InternalName = std::array<std::uint8_t, 24>;

// Local disk form of "$VOL.SUBVOL.FILE": volume (with `$`), subvolume and file
// ID, 8 bytes each, blank-padded.
InternalName internal_local_name(std::string_view name);

// Network form of "$VOL.SUBVOL.FILE" on node number `node`: `\`, the number,
// the volume without `$` in 6 bytes, subvolume and file ID in 8 bytes each.
InternalName internal_network_name(std::uint8_t node, std::string_view name);

// The internal form of "no library": a first word of 0.
constexpr InternalName kNoLibrary{};

// Byte offsets of the fields of the code 100 header block.
namespace file100 {
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kCountA = 58;
constexpr std::size_t kCountB = 60;
constexpr std::size_t kLibName = 118;
constexpr std::size_t kKindWord = 212;
constexpr std::size_t kAttrWord = 224;
constexpr std::uint16_t kNotExecutableBit = 0x4000;
}  // namespace file100

struct File100Shape {
  std::size_t size = file100::kBlockSize;  // bytes written: 511 makes a file too short
  bool executable = true;                  // clear or set bit 0x4000 of HDRKINDWORD
  std::uint16_t countA = 0;                // HDRCOUNTA
  std::uint16_t countB = 0;                // HDRCOUNTB
  std::uint16_t attrWord = 0;              // HDRATTRWORD
  InternalName libName = kNoLibrary;       // HDRLIBNAME, any 24 bytes
};

Bytes make_file100(const File100Shape& shape);

// ------------------------------------------------------ codes 700, 800

enum class ElfKind {
  k700,  // ELF32, MIPS: 52-byte header, 32-byte entries, 664-byte NATIVEINFO
  k800,  // ELF64, IA-64: 64-byte header, 56-byte entries, 408-byte NATIVEINFO
};

constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kPtNativeInfo = 0x700000c8;  // PT_LOPROC + 0xC8

// The layout of one kind: sizes and the NATIVEINFO field offsets.
struct ElfLayout {
  std::size_t headerSize;
  std::size_t entrySize;
  std::size_t infoSize;
  std::size_t infoNameOffset;
  std::size_t infoNameLenOffset;  // the room for the name ends here
  std::uint16_t executableType;   // e_type of an executable
};
const ElfLayout& elf_layout(ElfKind kind);

constexpr std::size_t kInfoFlagsOffset = 6;

constexpr std::uint32_t kPtDynamic = 2;

// The dynamic segment of a program or DLL: the DLLs it needs and its own
// search list, as a linker writes them (a PT_DYNAMIC entry whose tags point
// into a string table that a PT_LOAD segment maps), or with the faults a
// linker never writes. The tags lie before the string table in the file, so
// that a file cut short loses its strings first.
struct DynamicShape {
  std::vector<std::string> needs{};              // DT_NEEDED, in order
  std::optional<std::string> runpath{};          // DT_RUNPATH
  std::optional<std::string> rpath{};            // DT_RPATH
  std::optional<std::uint64_t> segmentOffset{};  // p_offset of PT_DYNAMIC
  std::optional<std::uint64_t> segmentSize{};    // p_filesz of PT_DYNAMIC
  std::optional<std::uint64_t> tableAddress{};   // DT_STRTAB
  std::optional<std::uint64_t> tableSize{};      // DT_STRSZ
  bool terminated = true;                        // DT_NULL ends the tags
};

struct NativeShape {
  // e_type 2 (code 700) or 100 (code 800) when executable, else 3; eType
  // overrides both.
  bool executable = true;
  std::optional<std::uint16_t> eType = std::nullopt;
  std::uint32_t eFlags = 0;
  std::uint16_t infoFlags = 0;  // INFOFLAGS
  // INFOLIBNAME in external form (empty: no library) and its length field,
  // which libNameLen overrides (0, negative, beyond the record's room).
  std::string libName{};
  std::optional<std::int32_t> libNameLen = std::nullopt;
  // The program header table: PT_LOAD entries, then 0, 1 or 2 NATIVEINFO
  // entries (a second one points at a record naming secondLibName), then
  // PT_NOTE entries.
  int loadsBefore = 2;
  int infoEntries = 1;
  int notesAfter = 0;
  std::string secondLibName = "$OTHER.LIB.SECOND";
  // Header overrides: e_phnum (0, 0x8000 ...), and e_phoff (the table itself
  // stays directly behind the header).
  std::optional<std::uint16_t> phnum = std::nullopt;
  std::optional<std::uint64_t> phoff = std::nullopt;
  // p_offset of the first NATIVEINFO entry, with no record written there
  // (e.g. beyond the end of the file).
  std::optional<std::uint64_t> infoOffset = std::nullopt;
  // Cuts the file to, or pads it with zeros to, this size.
  std::optional<std::size_t> size = std::nullopt;
  // A dynamic segment behind everything else (its PT_LOAD and PT_DYNAMIC
  // entries after the notes); none when empty.
  std::optional<DynamicShape> dynamic = std::nullopt;
};

Bytes make_native_file(ElfKind kind, const NativeShape& shape);
inline Bytes make_file700(const NativeShape& shape = {}) {
  return make_native_file(ElfKind::k700, shape);
}
inline Bytes make_file800(const NativeShape& shape = {}) {
  return make_native_file(ElfKind::k800, shape);
}

// Writes a native file to `path` whose first NATIVEINFO record lies at
// `recordOffset` (e.g. above 4 GiB): the bytes between the file's head and the
// record are a hole, so the file takes little room on disk. Parent directories
// are created. `shape.infoOffset` and `shape.size` are ignored.
void write_far_native_file(const std::filesystem::path& path, ElfKind kind,
                           const NativeShape& shape, std::uint64_t recordOffset);

}  // namespace corveld::tools
