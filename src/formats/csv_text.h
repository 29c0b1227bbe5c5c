// A CSV cell as corveld writes it: printable text only, whatever bytes a
// program file's library name holds, and never a formula to a spreadsheet.
#pragma once

#include <string>
#include <string_view>

namespace corveld {

// Appends text as one CSV cell (RFC 4180):
// - a byte below 0x20, 0x7F and every byte from 0x80 becomes \u00XX (two
//   lower-case hex digits), as JSON writes it; a backslash stands as itself
//   unless a "u" follows it, when it becomes \u005c, so every cell reads back
//   as exactly the bytes it was written from;
// - a cell that begins with =, +, - or @ gets a ' before it, so that a
//   spreadsheet shows it as text instead of running it as a formula;
// - a cell holding a comma or a quote is quoted, its quotes doubled.
void append_csv_text(std::string& out, std::string_view text);

}  // namespace corveld
