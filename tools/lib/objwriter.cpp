/*
 * Builds the bytes of program files: Guardian internal names, code 100 headers, and big-endian ELF
 * files for codes 700 and 800 with program header tables, NATIVEINFO records, notes and optional
 * dynamic segments. build() first plans every segment's offset, then fills a zeroed buffer with
 * the ELF header, the table entries and the records. Each part therefore lands at the offset its
 * table entry names. Many NativeShape fields are overrides that let a file's fields disagree with
 * its real layout. write_far_native_file places the first record far past the head and leaves the
 * gap unwritten.
 */
#include "tools/lib/objwriter.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace corveld::tools {

namespace {

// Writes an unsigned big-endian value of `width` bytes at `at`, growing the
// buffer when needed.
void put_be(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  // Grows the buffer with zero bytes first, so writing past the end is allowed. Value 0x1234 with
  // width 2 puts 0x12 at `at` and 0x34 at at + 1.
  if (bytes.size() < at + width) bytes.resize(at + width, 0);
  for (std::size_t i = 0; i < width; ++i) {
    bytes[at + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void put_text(Bytes& bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size(), 0);
  for (std::size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(text[i]);
}

std::size_t align_up(std::size_t value, std::size_t alignment) {
  // Rounds up to a multiple: 70 with alignment 8 gives 72, and 72 stays 72.
  return (value + alignment - 1) / alignment * alignment;
}

struct NameParts {
  std::string_view volume, subvolume, file;
};

NameParts split_name(std::string_view name) {
  auto first = name.find('.');
  auto second = first == std::string_view::npos ? first : name.find('.', first + 1);
  // Only exactly two dots and a leading $ pass, so "$A.B" and "$A.B.C.D" both throw. An empty
  // part, as in "$A..C", passes here and is rejected by put_field.
  if (second == std::string_view::npos || name.find('.', second + 1) != std::string_view::npos ||
      name.empty() || name[0] != '$') {
    throw std::invalid_argument("not a name of the form $VOL.SUBVOL.FILE: " + std::string(name));
  }
  return {name.substr(0, first), name.substr(first + 1, second - first - 1),
          name.substr(second + 1)};
}

// Copies `part` upper-cased into a blank-padded field of `width` bytes.
void put_field(InternalName& out, std::size_t at, std::string_view part, std::size_t width) {
  // Empty or over-long parts throw instead of being cut. Lower-case letters become upper case and
  // the field is padded with blanks: "lib" in 8 bytes gives "LIB" and five spaces.
  if (part.empty() || part.size() > width) {
    throw std::invalid_argument("name part does not fit its field: " + std::string(part));
  }
  for (std::size_t i = 0; i < width; ++i) {
    char c = i < part.size() ? part[i] : ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[at + i] = static_cast<std::uint8_t>(c);
  }
}

}  // namespace

InternalName internal_local_name(std::string_view name) {
  NameParts parts = split_name(name);
  // The volume with its $, the subvolume and the file take 8 bytes each, at 0, 8 and 16; any later
  // bytes stay zero.
  InternalName out{};
  put_field(out, 0, parts.volume, 8);
  put_field(out, 8, parts.subvolume, 8);
  put_field(out, 16, parts.file, 8);
  return out;
}

InternalName internal_network_name(std::uint8_t node, std::string_view name) {
  NameParts parts = split_name(name);
  InternalName out{};
  // A network name starts with a backslash and the node number, which leaves 6 bytes for the
  // volume without its $. "$LIBS" fits, but more than 6 letters after the $ throws.
  out[0] = '\\';
  out[1] = node;
  put_field(out, 2, parts.volume.substr(1), 6);
  put_field(out, 8, parts.subvolume, 8);
  put_field(out, 16, parts.file, 8);
  return out;
}

Bytes make_file100(const File100Shape& shape) {
  Bytes block(file100::kBlockSize, 0);
  put_be(block, file100::kCountA, shape.countA, 2);
  put_be(block, file100::kCountB, shape.countB, 2);
  for (std::size_t i = 0; i < shape.libName.size(); ++i) {
    block[file100::kLibName + i] = shape.libName[i];
  }
  put_be(block, file100::kKindWord, shape.executable ? 0 : file100::kNotExecutableBit, 2);
  put_be(block, file100::kAttrWord, shape.attrWord, 2);
  // The block is then cut or zero-extended to shape.size; broken() uses this to get a short
  // header.
  block.resize(shape.size, 0);
  return block;
}

// ------------------------------------------------------------ ELF files

const ElfLayout& elf_layout(ElfKind kind) {
  static constexpr ElfLayout k700{52, 32, 664, 72, 200, 2};
  static constexpr ElfLayout k800{64, 56, 408, 24, 144, 100};
  return kind == ElfKind::k700 ? k700 : k800;
}

namespace {

constexpr std::uint16_t kMachineMips = 8;
constexpr std::uint16_t kMachineIa64 = 50;
constexpr std::uint16_t kTypeSharedObject = 3;
constexpr std::uint64_t kLoadBase = 0x400000;
constexpr std::uint32_t kFlagRead = 4, kFlagExec = 1;
constexpr std::size_t kLoadSize = 16;
constexpr std::size_t kNoteSize = 12;  // one empty note: namesz, descsz, type

struct Segment {
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t vaddr;
  std::uint32_t flags;
  std::uint64_t align;
};

// Writes one program header entry in the layout of `kind`.
void put_entry(Bytes& bytes, std::size_t at, ElfKind kind, const Segment& s) {
  // ELF32 entries hold type, offset, vaddr, paddr, filesz, memsz, flags and align in 4-byte words.
  // ELF64 moves flags second and widens the rest to 8 bytes. Both write vaddr as the physical
  // address, and the size as both file and memory size.
  if (kind == ElfKind::k700) {
    // An offset above 32 bits throws instead of being cut off.
    if (s.offset > 0xffffffffu) throw std::invalid_argument("p_offset does not fit 32 bits");
    put_be(bytes, at + 0, s.type, 4);
    put_be(bytes, at + 4, s.offset, 4);
    put_be(bytes, at + 8, s.vaddr, 4);
    put_be(bytes, at + 12, s.vaddr, 4);
    put_be(bytes, at + 16, s.size, 4);
    put_be(bytes, at + 20, s.size, 4);
    put_be(bytes, at + 24, s.flags, 4);
    put_be(bytes, at + 28, s.align, 4);
  } else {
    put_be(bytes, at + 0, s.type, 4);
    put_be(bytes, at + 4, s.flags, 4);
    put_be(bytes, at + 8, s.offset, 8);
    put_be(bytes, at + 16, s.vaddr, 8);
    put_be(bytes, at + 24, s.vaddr, 8);
    put_be(bytes, at + 32, s.size, 8);
    put_be(bytes, at + 40, s.size, 8);
    put_be(bytes, at + 48, s.align, 8);
  }
}

void put_header(Bytes& bytes, ElfKind kind, const NativeShape& shape, std::uint64_t entry,
                std::uint16_t entries) {
  const ElfLayout& layout = elf_layout(kind);
  const bool is32 = kind == ElfKind::k700;
  put_text(bytes, 0,
           "\x7f"
           "ELF");
  bytes[4] = is32 ? 1 : 2;  // EI_CLASS
  bytes[5] = 2;             // EI_DATA: big-endian
  bytes[6] = 1;             // EI_VERSION
  // eType, phoff and phnum override the computed values, so a header can name a type, table offset
  // or entry count that does not match the file.
  std::uint16_t type =
      shape.eType.value_or(shape.executable ? layout.executableType : kTypeSharedObject);
  put_be(bytes, 16, type, 2);
  put_be(bytes, 18, is32 ? kMachineMips : kMachineIa64, 2);
  put_be(bytes, 20, 1, 4);  // e_version
  std::uint64_t phoff = shape.phoff.value_or(layout.headerSize);
  std::uint16_t phnum = shape.phnum.value_or(entries);
  // ELF32 places entry, phoff and flags at 24, 28 and 36 and the size fields from 40; ELF64 uses
  // 24, 32 and 48 and places the size fields from 52.
  if (is32) {
    put_be(bytes, 24, entry, 4);
    put_be(bytes, 28, phoff, 4);
    put_be(bytes, 36, shape.eFlags, 4);
    put_be(bytes, 40, layout.headerSize, 2);
    put_be(bytes, 42, layout.entrySize, 2);
    put_be(bytes, 44, phnum, 2);
  } else {
    put_be(bytes, 24, entry, 8);
    put_be(bytes, 32, phoff, 8);
    put_be(bytes, 48, shape.eFlags, 4);
    put_be(bytes, 52, layout.headerSize, 2);
    put_be(bytes, 54, layout.entrySize, 2);
    put_be(bytes, 56, phnum, 2);
  }
  // Section header fields stay zero: these files carry no section table.
}

Bytes make_record(const ElfLayout& layout, std::uint16_t flags, std::string_view libName,
                  std::optional<std::int32_t> libNameLen) {
  // The name must fit in the space between the name field and the length field that follows it; an
  // empty name is allowed.
  if (libName.size() > layout.infoNameLenOffset - layout.infoNameOffset) {
    throw std::invalid_argument("library name does not fit NATIVEINFO: " + std::string(libName));
  }
  Bytes record(layout.infoSize, 0);
  put_be(record, kInfoFlagsOffset, flags, 2);
  put_text(record, layout.infoNameOffset, libName);
  // The length field defaults to the name's size, but libNameLen may set any value; a negative one
  // is written as its 32-bit two's complement.
  auto length = libNameLen.value_or(static_cast<std::int32_t>(libName.size()));
  put_be(record, layout.infoNameLenOffset, static_cast<std::uint32_t>(length), 4);
  return record;
}

struct Built {
  Bytes head;         // the file up to and including its last placed segment
  Bytes firstRecord;  // the first NATIVEINFO record when it is placed far away
};

// Lays out: header, program header table, PT_LOAD contents, NATIVEINFO
// records, notes. With `farRecord`, the first record's entry points there and
// the record is returned apart.
constexpr std::uint64_t kDataBase = 0x10000000;
constexpr std::uint64_t kDtNull = 0, kDtNeeded = 1, kDtStrtab = 5, kDtStrsz = 10, kDtRpath = 15,
                        kDtRunpath = 29;

// The string table of a dynamic segment: each distinct string once, after
// the empty one at offset 0.
struct StringTable {
  // The table starts with one zero byte, so offset 0 is the empty string. add() returns the
  // earlier offset for a repeated string: adding A, BC, A gives 1, 3, 1.
  Bytes bytes{0};
  std::vector<std::pair<std::string, std::size_t>> offsets;
  std::size_t add(const std::string& text) {
    for (const auto& [known, at] : offsets) {
      if (known == text) return at;
    }
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    offsets.emplace_back(text, at);
    return at;
  }
};

// Appends the tags and the string table at `at`, with the two segments
// that find them.
void append_dynamic(Bytes& bytes, ElfKind kind, const DynamicShape& shape, std::size_t at,
                    std::vector<Segment>& segments) {
  const std::size_t word = kind == ElfKind::k700 ? 4 : 8;
  StringTable table;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tags;
  // DT_NEEDED tags come first, in the order of shape.needs, then DT_RUNPATH and DT_RPATH when they
  // are set.
  for (const std::string& need : shape.needs) tags.emplace_back(kDtNeeded, table.add(need));
  if (shape.runpath) tags.emplace_back(kDtRunpath, table.add(*shape.runpath));
  if (shape.rpath) tags.emplace_back(kDtRpath, table.add(*shape.rpath));
  // The count includes DT_STRTAB, DT_STRSZ and the optional DT_NULL before they are added, because
  // DT_STRTAB's value depends on where the table begins. Three needs in a 64-bit file with a
  // terminator give 6 tags of 96 bytes, with the table at at + 96.
  const std::size_t tagCount = tags.size() + 2 + (shape.terminated ? 1 : 0);
  const std::size_t tagsSize = tagCount * 2 * word;
  const std::size_t tableAt = at + tagsSize;
  // Unless overridden, the table's address is its file offset plus kDataBase, the same mapping the
  // PT_LOAD below gives this region.
  tags.emplace_back(kDtStrtab, shape.tableAddress.value_or(kDataBase + tableAt));
  tags.emplace_back(kDtStrsz, shape.tableSize.value_or(table.bytes.size()));
  if (shape.terminated) tags.emplace_back(kDtNull, 0);
  bytes.resize(tableAt + table.bytes.size(), 0);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    put_be(bytes, at + i * 2 * word, tags[i].first, word);
    put_be(bytes, at + i * 2 * word + word, tags[i].second, word);
  }
  std::copy(table.bytes.begin(), table.bytes.end(), bytes.begin() + static_cast<long>(tableAt));
  // The PT_LOAD covers the tags and the table together, while the PT_DYNAMIC covers only the tags;
  // its offset and size can be overridden.
  segments.push_back({kPtLoad, at, bytes.size() - at, kDataBase + at, kFlagRead, 0x1000});
  segments.push_back({kPtDynamic, shape.segmentOffset.value_or(at),
                      shape.segmentSize.value_or(tagsSize), kDataBase + at, kFlagRead, word});
}

Built build(ElfKind kind, const NativeShape& shape, std::optional<std::uint64_t> farRecord) {
  const ElfLayout& layout = elf_layout(kind);
  // More than 2 info entries throws, because only two records are ever built.
  if (shape.infoEntries < 0 || shape.infoEntries > 2 || shape.loadsBefore < 0 ||
      shape.notesAfter < 0) {
    throw std::invalid_argument("bad entry counts");
  }
  const auto loads = static_cast<std::size_t>(shape.loadsBefore);
  const auto infos = static_cast<std::size_t>(shape.infoEntries);
  const auto notes = static_cast<std::size_t>(shape.notesAfter);
  // Every table entry is counted up front, the dynamic part adding a PT_LOAD and a PT_DYNAMIC, so
  // the table size and the first free offset are known before any segment is placed.
  const std::size_t entries = loads + infos + notes + (shape.dynamic ? 2 : 0);

  // Contents start at the first 8-aligned offset after the header and the table: a 64-bit file
  // with 3 entries starts at align_up(64 + 3 * 56, 8) = 232.
  std::size_t next = align_up(layout.headerSize + entries * layout.entrySize, 8);
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < loads; ++i) {
    segments.push_back({kPtLoad, next, kLoadSize, kLoadBase + next, kFlagRead | kFlagExec, 0x1000});
    next += kLoadSize;
  }
  std::vector<Bytes> records;
  // Both records are always built. The second has the inverted flags and secondLibName, and only
  // the first infoEntries of them are placed.
  records.push_back(make_record(layout, shape.infoFlags, shape.libName, shape.libNameLen));
  records.push_back(make_record(layout, static_cast<std::uint16_t>(~shape.infoFlags),
                                shape.secondLibName, std::nullopt));
  std::vector<std::size_t> recordAt;
  for (std::size_t i = 0; i < infos; ++i) {
    std::uint64_t offset = next;
    if (i == 0 && farRecord) offset = *farRecord;
    // A far record takes precedence over infoOffset. An offset other than next keeps the record
    // out of the head, and its entry points there.
    if (i == 0 && shape.infoOffset && !farRecord) offset = *shape.infoOffset;
    segments.push_back({kPtNativeInfo, offset, layout.infoSize, 0, kFlagRead, 8});
    const bool placedHere = offset == next;
    // SIZE_MAX marks a record whose entry points outside the head; the copy loop skips it.
    recordAt.push_back(placedHere ? next : SIZE_MAX);
    if (placedHere) next += layout.infoSize;
  }
  for (std::size_t i = 0; i < notes; ++i) {
    segments.push_back({kPtNote, next, kNoteSize, 0, kFlagRead, 4});
    next += kNoteSize;
  }

  Built built;
  Bytes& bytes = built.head;
  // The head is zero-filled up to next, so notes read as empty and the space left for an unplaced
  // record stays zero.
  bytes.assign(next, 0);
  // The dynamic data starts 8-aligned after the notes, and its two segments follow them in the
  // table.
  if (shape.dynamic) append_dynamic(bytes, kind, *shape.dynamic, align_up(next, 8), segments);
  // The entry point is the first PT_LOAD's address, or 0 when there is no PT_LOAD.
  const std::uint64_t entry = loads > 0 ? segments[0].vaddr : 0;
  // The header is written after planning because it needs the final counts. segments.size() equals
  // entries here, so the entries fill exactly the space reserved for the table.
  put_header(bytes, kind, shape, entry, static_cast<std::uint16_t>(entries));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    put_entry(bytes, layout.headerSize + i * layout.entrySize, kind, segments[i]);
  }
  for (std::size_t i = 0; i < recordAt.size(); ++i) {
    if (recordAt[i] == SIZE_MAX) continue;
    std::copy(records[i].begin(), records[i].end(), bytes.begin() + static_cast<long>(recordAt[i]));
  }
  // The far record is returned apart, for write_far_native_file to write at its offset.
  if (farRecord) built.firstRecord = records[0];
  return built;
}

}  // namespace

Bytes make_native_file(ElfKind kind, const NativeShape& shape) {
  Bytes bytes = build(kind, shape, std::nullopt).head;
  // shape.size cuts or zero-extends the built file to that length.
  if (shape.size) bytes.resize(*shape.size, 0);
  return bytes;
}

void write_far_native_file(const std::filesystem::path& path, ElfKind kind,
                           const NativeShape& shape, std::uint64_t recordOffset) {
  NativeShape oneRecord = shape;
  // At least one NATIVEINFO entry is forced, because the far offset is applied to the first one.
  oneRecord.infoEntries = std::max(shape.infoEntries, 1);
  Built built = build(kind, oneRecord, recordOffset);
  // The record must start at or past the end of the head, or the two writes would overlap.
  if (recordOffset < built.head.size()) {
    throw std::invalid_argument("the far record would overlap the file's head");
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(built.head.data()),
            static_cast<std::streamsize>(built.head.size()));
  // Seeking past the written end leaves a gap that reads back as zero bytes.
  out.seekp(static_cast<std::streamoff>(recordOffset));
  out.write(reinterpret_cast<const char*>(built.firstRecord.data()),
            static_cast<std::streamsize>(built.firstRecord.size()));
  // The stream's failure state persists, so this one check also catches a failed open or an
  // earlier failed write.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace corveld::tools
