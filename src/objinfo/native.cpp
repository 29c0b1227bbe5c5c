// The inspectors of native object files: code 700 (ELF32, TNS/R) and code
// 800 (ELF64, TNS/E). Both find the native program information record
// (NATIVEINFO) through the program header table and take the library name
// and attribute bits from it; they differ only in sizes and offsets.
#include <array>
#include <optional>

#include "objinfo/bytes.h"
#include "objinfo/object_file.h"
#include "objinfo/objinfo.h"
#include "objinfo/resolve.h"

namespace corveld {

using namespace guardian;

namespace {

using objinfo::BigEndianView;
using objinfo::InspectedFile;

constexpr std::uint32_t kPtNativeInfo = 0x700000c8;  // PT_LOPROC + 0xC8

// What the inspector takes from one program header entry.
struct ProgramEntry {
  std::uint32_t type = 0;
  INT64 offset = 0;
};

// An ELF32 entry: p_type at 0, p_offset at 4, taken as signed and widened.
std::optional<ProgramEntry> decode_entry32(const BigEndianView& entry) {
  auto type = entry.u32(0);
  auto offset = entry.u32(4);
  if (!type || !offset) return std::nullopt;
  return ProgramEntry{*type, static_cast<std::int32_t>(*offset)};
}

// An ELF64 entry: p_type at 0, p_offset at 8, all 64 bits. An offset past
// the largest position turns negative, and positioning refuses it.
std::optional<ProgramEntry> decode_entry64(const BigEndianView& entry) {
  auto type = entry.u32(0);
  auto offset = entry.u64(8);
  if (!type || !offset) return std::nullopt;
  return ProgramEntry{*type, static_cast<INT64>(*offset)};
}

struct NativeFormat {
  std::size_t headerSize;  // the program header table is read from here on
  std::size_t phnumAt;     // e_phnum
  std::size_t entrySize;
  std::optional<ProgramEntry> (*decodeEntry)(const BigEndianView&);
  std::uint16_t executableType;  // e_type of an executable program
  std::size_t infoSize;          // NATIVEINFO
  std::size_t nameAt;            // INFOLIBNAME
  std::size_t nameLengthAt;      // INFOLIBNAMELEN; the name's room ends here
  std::uint16_t secondCountBit;  // counted into ATTRCOUNT with bit 0x0001
};

constexpr NativeFormat kFormat700{52, 44, 32, decode_entry32, 2, 664, 72, 200, 0x0002};
constexpr NativeFormat kFormat800{64, 56, 56, decode_entry64, 100, 408, 24, 144, 0x0100};

constexpr std::size_t kTypeAt = 16;  // e_type
constexpr std::size_t kInfoFlagsAt = 6;
constexpr std::size_t kBufferSize = 664;  // the largest read: a code 700 NATIVEINFO

using Buffer = std::array<char, kBufferSize>;

// Reads exactly `size` bytes from the current position; a short or failed
// read gives nothing.
std::optional<BigEndianView> read_whole(INT fileNumber, Buffer& buffer, std::size_t size) {
  std::span<char> into = std::span<char>(buffer).first(size);
  INT countRead = 0;
  if (READX(fileNumber, into, &countRead) != err::kOk || countRead != static_cast<INT>(size)) {
    return std::nullopt;
  }
  return BigEndianView(into);
}

std::optional<BigEndianView> read_whole_at(INT fileNumber, INT64 position, Buffer& buffer,
                                           std::size_t size) {
  if (FILE_SETPOSITION_(fileNumber, position) != err::kOk) return std::nullopt;
  return read_whole(fileNumber, buffer, size);
}

// Reads the entries one after another from behind the header (the reads go
// on where the header's ended) and gives the first NATIVEINFO entry. A short
// or failed read ends the scan as if there were none.
std::optional<ProgramEntry> find_native_info(INT fileNumber, const NativeFormat& format,
                                             INT entries, Buffer& buffer) {
  for (INT index = 0; index < entries; ++index) {
    auto view = read_whole(fileNumber, buffer, format.entrySize);
    if (!view) return std::nullopt;
    auto entry = format.decodeEntry(*view);
    if (entry && entry->type == kPtNativeInfo) return entry;
  }
  return std::nullopt;
}

void set_attributes(const ObjInfoParams& params, const NativeFormat& format,
                    const BigEndianView& info) {
  const std::uint16_t flags = *info.u16(kInfoFlagsAt);
  if (params.ATTRCOUNT) {
    *params.ATTRCOUNT = static_cast<INT>(objinfo::flag_bit(flags, 0x0001) +
                                         objinfo::flag_bit(flags, format.secondCountBit));
  }
  if (params.ATTRFLAG1) *params.ATTRFLAG1 = objinfo::flag_bit(flags, 0x0008);
  if (params.ATTRFLAG2) *params.ATTRFLAG2 = objinfo::flag_bit(flags, 0x0010);
  if (params.ATTRFLAG3) *params.ATTRFLAG3 = objinfo::flag_bit(flags, 0x0004);
}

// The library name, when the record holds one that fits the room before its
// length field; a failed resolve leaves no name (the result stays 0).
void set_library(const ObjInfoParams& params, const NativeFormat& format,
                 const BigEndianView& info) {
  if (!params.LIBNAME) return;
  const auto declared = static_cast<std::int32_t>(*info.u32(format.nameLengthAt));
  const std::size_t room = format.nameLengthAt - format.nameAt;
  if (declared <= 0 || static_cast<std::size_t>(declared) > room) {
    if (params.LIBNAMELEN) *params.LIBNAMELEN = 0;
    if (params.storedLibName) params.storedLibName->clear();
    return;
  }
  objinfo::resolve_library_name(params,
                                *info.text(format.nameAt, static_cast<std::size_t>(declared)));
}

INT inspect_native(const ObjInfoParams& params, const NativeFormat& format) {
  // A file without a NATIVEINFO record (no entries, a table cut short, a
  // record out of reach) names no library: nothing of the caller's last file
  // may stay in the outputs.
  if (params.LIBNAMELEN) *params.LIBNAMELEN = 0;
  if (params.storedLibName) params.storedLibName->clear();
  InspectedFile file(params);
  if (INT error = file.take_or_open(); error != err::kOk) return error;

  Buffer buffer{};
  auto header = read_whole_at(file.number(), 0, buffer, format.headerSize);
  if (!header || !objinfo::starts_with_elf_magic(*header)) {
    file.CLOSEFILE();
    return kNotThisKind;
  }
  if (params.ISEXECUTABLE) {
    *params.ISEXECUTABLE = *header->u16(kTypeAt) == format.executableType ? 1 : 0;
  }
  // e_phnum counts as signed: 32768 and more scan nothing.
  const auto entries = static_cast<INT>(*header->u16(format.phnumAt));

  auto entry = find_native_info(file.number(), format, entries, buffer);
  std::optional<BigEndianView> info;
  if (entry) info = read_whole_at(file.number(), entry->offset, buffer, format.infoSize);
  if (info) {
    set_attributes(params, format, *info);
    set_library(params, format, *info);
  }
  file.CLOSEFILE();
  return err::kOk;
}

}  // namespace

INT GETFILE700ATTRIBUTES(const ObjInfoParams& params) {
  return inspect_native(params, kFormat700);
}

INT GETFILE800ATTRIBUTES(const ObjInfoParams& params) {
  return inspect_native(params, kFormat800);
}

}  // namespace corveld
