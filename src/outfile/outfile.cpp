/*
 * Opens the OUT file and writes the report's lines to it, each built in the shared OUTLINE buffer
 * with OUTPTR marking its end. outline_put and outline_append copy text into OUTLINE and move
 * OUTPTR behind it; write_outline then sends OUTLINE[0, OUTPTR) through TWRITE to OUTFNUM, unless
 * report lines have been turned off. TWRITE appends to an EDIT file and writes plainly to anything
 * else, judged by the file code.
 */
#include "outfile/outfile.h"

#include <algorithm>

namespace corveld {

using namespace guardian;

std::array<char, kOutlineSize> OUTLINE{};
INT OUTPTR = 0;
INT OUTFNUM = -1;

namespace {
bool reportLinesWritten = true;
}  // namespace

INT OPENOUTFILE(std::string_view name, INT& fnum) {
  fnum = -1;
  TypeInfo typeInfo{};
  INT error = FILE_GETINFOBYNAME_(name, &typeInfo);
  if (error == 0) {
    if (typeInfo[kInfoFileCode] == kFileCodeEdit) {
      return OPENEDIT_(name, fnum, kAccessReadWrite);
    }
    return FILE_OPEN_(name, fnum);
  }
  if (error == err::kNoSuchFile) {
    // A missing OUT file is created as an EDIT file.
    return OPENEDIT_(name, fnum, kAccessReadWrite);
  }
  return error;
}

INT TWRITE(INT fnum, std::string_view line) {
  // With no OUT file open, the line is dropped and 0 is returned.
  if (fnum == -1) return 0;
  TypeInfo typeInfo{};
  FILE_GETINFO_(fnum, nullptr, &typeInfo);
  if (typeInfo[kInfoFileCode] == kFileCodeEdit) {
    WRITEEDIT(fnum, kEditAppend, line);
  } else {
    WRITEX(fnum, line);
  }
  INT lastError = 0;
  FILE_GETINFO_(fnum, &lastError);
  if (typeInfo[kInfoDeviceType] == kDeviceTerminal &&
      (lastError == err::kBreakAbortOld || lastError == err::kBreakAbort)) {
    STOPME();  // the operator pressed BREAK
  }
  return lastError;
}

void STOPME() {
  CLOSEALLEDIT();
  PROCESS_STOP_();
}

void outline_put(INT column0, std::string_view text) {
  // Clamped to the buffer: a column0 of 1030 starts at 1024, copies nothing and leaves OUTPTR at
  // 1024.
  const auto start = static_cast<std::size_t>(std::clamp<INT>(column0, 0, kOutlineSize));
  const std::size_t count = std::min(text.size(), OUTLINE.size() - start);
  std::copy_n(text.begin(), count, OUTLINE.begin() + static_cast<std::ptrdiff_t>(start));
  OUTPTR = static_cast<INT>(start + count);
}

void outline_append(std::string_view text) {
  outline_put(OUTPTR, text);
}

void outline_blank80() {
  // Only the first 80 bytes are blanked, and OUTPTR is not moved.
  std::fill_n(OUTLINE.begin(), 80, ' ');
}

void set_report_lines_written(bool written) {
  reportLinesWritten = written;
}

INT write_outline() {
  if (!reportLinesWritten) return 0;
  return TWRITE(OUTFNUM, std::string_view(OUTLINE.data(), static_cast<std::size_t>(OUTPTR)));
}

INT write_blank_line() {
  OUTPTR = 0;
  return write_outline();
}

}  // namespace corveld
