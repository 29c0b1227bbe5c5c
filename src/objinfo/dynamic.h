// The DLLs a native program or DLL names: its ELF dynamic segment, read
// through the Guardian file procedures. The segment is found through the
// program header table (PT_DYNAMIC); its DT_NEEDED entries are offsets into
// the string table (DT_STRTAB, DT_STRSZ), whose address is mapped to a file
// offset through the PT_LOAD segment that holds it; DT_RUNPATH, else DT_RPATH,
// is the object's own search list. Both byte orders and both word sizes.
//
// Everything the file says is checked before it is believed, and every read is
// bounded: a segment or string out of the file, a string without its end, a tag
// list without DT_NULL, more needs or longer strings than any linker writes make
// the file invalid, with the reason, never a long read or a large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/guardian.h"

namespace corveld::objinfo {

using guardian::INT;

// The bounds: far beyond what a linker writes for a real object, far below
// what would cost a scan its memory or its time.
constexpr std::size_t kMaxNeeds = 1024;           // DT_NEEDED entries of one object
constexpr std::size_t kMaxDynamicEntries = 8192;  // tags read before DT_NULL
constexpr std::size_t kMaxDynamicString = 4096;   // a DLL name or search list, its NUL excluded

constexpr std::uint16_t kElfTypeShared = 3;  // ET_DYN: a DLL

enum class DynamicStatus {
  kRead,        // the needs and the search list as the file holds them
  kNotElf,      // no ELF header
  kInvalid,     // a header, segment or string that does not hold together
  kUnreadable,  // the file could not be opened or read (error)
};

struct DynamicList {
  DynamicStatus status = DynamicStatus::kRead;
  INT error = guardian::err::kOk;  // the Guardian error of an unreadable file
  std::string_view problem;        // why an invalid file is invalid (static text)
  int elfClass = 0;                // 32 or 64; 0 without an ELF header
  std::uint16_t elfType = 0;       // e_type
  std::vector<std::string> needs;  // DT_NEEDED, in the file's order
  std::string searchList;          // DT_RUNPATH, else DT_RPATH; empty without both
  bool hasSearchList = false;      // either tag is present (its list may be empty)
};

// Reads the list of a file the caller holds open; the file's position is left
// wherever the reads ended.
DynamicList read_dynamic_list(INT fileNumber);

// Opens name read-only (FILE_OPEN_ with openOptions: kOpenByPath for a path of
// the Unix view), reads its list and closes it. A failed open is unreadable.
DynamicList read_dynamic_list(std::string_view name, std::optional<INT> openOptions = std::nullopt);

}  // namespace corveld::objinfo
