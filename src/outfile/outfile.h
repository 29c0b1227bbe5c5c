// The OUT file and the line writer.
#pragma once

#include <array>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

constexpr int kOutlineSize = 1024;

// The one line buffer, the position behind the text built in it, and the OUT
// file number (-1 while no file is open).
extern std::array<char, kOutlineSize> OUTLINE;
extern INT OUTPTR;
extern INT OUTFNUM;

INT OPENOUTFILE(std::string_view name, INT& fnum);
// Writes one line to the OUT file; BREAK at the terminal stops the run.
INT TWRITE(INT fnum, std::string_view line);

// Closes EDIT files and stops the process normally.
[[noreturn]] void STOPME();

// Whether the report's own lines (banner, header, report lines, statistics)
// reach the OUT file: on by default. Whoever runs the program turns them off
// when another form of the report takes the OUT file's place.
void set_report_lines_written(bool written);

// Helpers for building a line in OUTLINE.
void outline_put(INT column0, std::string_view text);  // at a byte position; OUTPTR behind it
void outline_append(std::string_view text);            // at OUTPTR; OUTPTR behind it
void outline_blank80();                                // columns 1-80 blank
INT write_outline();                                   // TWRITE(OUTFNUM, OUTLINE[0, OUTPTR))
INT write_blank_line();                                // OUTPTR = 0, TWRITE length 0

}  // namespace corveld
