/*
 * Keeps the name as the file holds it, then resolves it upshifted into LIBNAME; a failed resolve
 * zeroes LIBNAMELEN.
 */
#include "objinfo/resolve.h"

namespace corveld::objinfo {

using namespace guardian;

INT resolve_library_name(const ObjInfoParams& params, std::string_view name) {
  if (params.storedLibName) params.storedLibName->assign(name);
  constexpr INT kUpshift = 1;
  INT resolvedLength = 0;
  // LIBNAME must be present here; every caller checks it before calling.
  const INT error = FILENAME_RESOLVE_(name, *params.LIBNAME, resolvedLength, kUpshift);
  if (params.LIBNAMELEN) *params.LIBNAMELEN = error == err::kOk ? resolvedLength : INT{0};
  return error;
}

}  // namespace corveld::objinfo
