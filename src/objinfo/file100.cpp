// The code 100 inspector: the TNS object header block.
#include <array>

#include "objinfo/bytes.h"
#include "objinfo/object_file.h"
#include "objinfo/objinfo.h"
#include "objinfo/resolve.h"

namespace corveld {

using namespace guardian;

namespace {

using objinfo::BigEndianView;

constexpr std::size_t kBlockSize = 512;

// Fields of the header block (byte offsets; words are 16-bit big-endian).
constexpr std::size_t kCountA = 58;
constexpr std::size_t kCountB = 60;
constexpr std::size_t kLibName = 118;
constexpr std::size_t kKindWord = 212;
constexpr std::size_t kAttrWord = 224;
constexpr std::uint16_t kNotExecutable = 0x4000;

void set_attributes(const ObjInfoParams& params, const BigEndianView& block) {
  if (params.ISEXECUTABLE) {
    *params.ISEXECUTABLE = (*block.u16(kKindWord) & kNotExecutable) != 0 ? 0 : -1;
  }
  if (params.ATTRCOUNT) {
    // Kept to 16 bits: a sum past 32767 wraps to a negative count.
    *params.ATTRCOUNT = static_cast<INT>(*block.u16(kCountA) + *block.u16(kCountB));
  }
  const std::uint16_t attributes = *block.u16(kAttrWord);
  if (params.ATTRFLAG1) *params.ATTRFLAG1 = objinfo::flag_bit(attributes, 0x0001);
  if (params.ATTRFLAG2) *params.ATTRFLAG2 = objinfo::flag_bit(attributes, 0x0002);
  if (params.ATTRFLAG3) *params.ATTRFLAG3 = objinfo::flag_bit(attributes, 0x0004);
}

// The library name in internal form, converted and resolved into LIBNAME.
// Returns the error of the conversion or of the resolve.
INT resolve_library(const ObjInfoParams& params, const BigEndianView& block) {
  if (*block.u16(kLibName) == 0) return err::kOk;  // no library
  const std::string_view internalName = *block.text(kLibName, kInternalNameSize);
  std::array<char, kMaxNameSize> externalName{};
  INT externalLength = 0;
  // A name the conversion refuses (e.g. on an unknown node) is the answer:
  // resolving what it left behind would report a library that is not there.
  if (INT error = OLDFILENAME_TO_FILENAME_(internalName, externalName, externalLength);
      error != err::kOk) {
    return error;
  }
  return objinfo::resolve_library_name(
      params, std::string_view(externalName.data(), static_cast<std::size_t>(externalLength)));
}

}  // namespace

INT GETFILE100ATTRIBUTES(const ObjInfoParams& params) {
  if (params.LIBNAMELEN) *params.LIBNAMELEN = 0;
  if (params.storedLibName) params.storedLibName->clear();
  objinfo::InspectedFile file(params);
  if (INT error = file.take_or_open(); error != err::kOk) return error;

  std::array<char, kBlockSize> block{};
  INT countRead = 0;
  INT lastError = FILE_SETPOSITION_(file.number(), 0);
  const INT readError = READX(file.number(), block, &countRead);
  if (lastError == err::kOk) FILE_GETINFO_(file.number(), &lastError);
  file.CLOSEFILE();

  if (lastError != err::kOk || readError != err::kOk || countRead != static_cast<INT>(kBlockSize)) {
    return kNotThisKind;
  }
  const BigEndianView view(block);
  if (objinfo::starts_with_elf_magic(view)) return kNotThisKind;

  set_attributes(params, view);
  if (!params.LIBNAME) return err::kOk;
  return resolve_library(params, view);
}

}  // namespace corveld
