// The banner, the usage text and the operating system's version text.
#pragma once

#include <span>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

// The program's identity, as the banner and --version show it.
constexpr std::string_view kProgramName = "CORVELD";
constexpr std::string_view kProgramVersion = "403";
constexpr std::string_view kProductNumber = "K5830M11";
constexpr std::string_view kReleaseDate = "21Sep2010";

// Writes the banner line (program, version, node, system version) and the
// second banner line.
void PRINTBANNER();
// Version entry: the same body as PRINTBANNER. Nothing calls it; its name
// carries the product number, version and date in the program's symbol table.
void K5830M11_CORVELD403_21SEP2010();

// Writes the 13 lines of the usage text.
void PRINTHELP();

// Writes the running system's version, such as H06.25, at the start of text
// and returns its length (6). Never writes beyond text.
INT ZRN_OSVERSION_(std::span<char> text);

}  // namespace corveld
