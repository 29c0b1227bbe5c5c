// The scan driver's state for one run.
#pragma once

#include <array>

#include "guardian/guardian.h"
#include "report/program_codes.h"

namespace corveld {

using guardian::INT;
using guardian::INT32;

// Counters for one file code.
struct CODESTATS {
  INT32 EXAMINED = 0;     // handed to the inspector, whatever its result
  INT32 EXECUTABLES = 0;  // of those, executables
  INT32 WITHLIBRARY = 0;  // of those, with a library
  INT32 MATCHING = 0;     // of those, whose library passed the LIB filter
};

struct ScanState {
  INT SHOWALLFLAG = 0;
  INT SHOWMISSINGFLAG = 0;
  INT LIBREPORTED = 0;
  std::array<char, guardian::kMaxNameSize> LIBTEMPLATE{};
  INT LIBTEMPLATELEN = 0;
  std::array<char, guardian::kMaxNameSize> FILETEMPLATE{};
  INT FILETEMPLATELEN = 0;
  std::array<char, guardian::kMaxNameSize> OBJNAME{};
  INT OBJNAMELEN = 0;
  guardian::TypeInfo ENTITYINFO{};
  std::array<char, guardian::kMaxNameSize> LIBNAME{};
  INT LIBNAMELEN = 0;
  INT ISEXECUTABLE = 0;
  INT STRIPPEDLEN = 0;
  INT32 ERRORFILES = 0;
  PerProgramCode<CODESTATS> STATS;  // a row of kProgramCodes each
};

}  // namespace corveld
