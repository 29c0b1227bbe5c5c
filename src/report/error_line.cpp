/*
 * Builds one report line in the shared OUTLINE buffer (blanked, name at column 12, message at
 * column 43) and writes it.
 */
#include "report/error_line.h"

#include "find/stripnode.h"
#include "objinfo/objinfo.h"
#include "outfile/outfile.h"

namespace corveld {

using namespace guardian;

namespace {
constexpr std::string_view kCantOpen = "Can't open ";
constexpr std::string_view kWrongFileCode = "File has wrong file code";
constexpr std::string_view kFileError = "File Error: ";
constexpr std::size_t kObjectNameColumn = 11;  // column 12
constexpr INT kMessageColumn = 42;             // column 43
}  // namespace

void write_error_line(std::string_view objectName, INT result, INT& strippedLength) {
  // Blanked first, so no text from an earlier line shows between the fields placed by column
  // below.
  outline_blank80();
  outline_put(0, kCantOpen);
  // The name lands in the kMaxNameSize columns from index 11, without the local node.
  STRIPMYNODENAME_(objectName, std::span(OUTLINE).subspan(kObjectNameColumn, kMaxNameSize),
                   strippedLength);
  if (result == kNotThisKind) {
    outline_put(kMessageColumn, kWrongFileCode);
  } else {
    outline_put(kMessageColumn, kFileError);
    if (result < 0) outline_append("-");
    // For result -45 a '-' was appended above and 45 follows.
    const INT32 magnitude = result < 0 ? -static_cast<INT32>(result) : result;
    const auto at = static_cast<std::size_t>(OUTPTR);
    // OUTPTR moves past the digits DNUMOUT wrote, so write_outline includes them.
    OUTPTR = static_cast<INT>(OUTPTR + DNUMOUT(std::span(OUTLINE).subspan(at), magnitude, 10));
  }
  write_outline();
}

}  // namespace corveld
