// The program-file inspectors of file codes 100, 700 and 800, with their
// common parameter list. Every parameter is optional: an empty optional or a
// null pointer is a parameter left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

struct ObjInfoParams {
  std::optional<std::string_view> FNAME{};   // FNAME and FNAMELEN
  std::optional<INT> FNUM{};                 // a file the caller holds open; -1 = none
  std::optional<std::span<char>> LIBNAME{};  // LIBNAME and LIBNAMEMAX (its size)
  INT* LIBNAMELEN = nullptr;
  INT* ISEXECUTABLE = nullptr;
  INT* ATTRCOUNT = nullptr;
  INT* ATTRFLAG1 = nullptr;
  INT* ATTRFLAG2 = nullptr;
  INT* ATTRFLAG3 = nullptr;
  // Ours, not the platform's: receives the library's name as the program file
  // holds it, before it is resolved (the external form of a code 100 file's
  // internal name); emptied when the file names none.
  std::string* storedLibName = nullptr;
};

constexpr INT kNotThisKind = -1;

// 0 done; -1 not this kind of file; other values a Guardian error number.
INT GETFILE100ATTRIBUTES(const ObjInfoParams& params);
INT GETFILE700ATTRIBUTES(const ObjInfoParams& params);
INT GETFILE800ATTRIBUTES(const ObjInfoParams& params);

}  // namespace corveld
