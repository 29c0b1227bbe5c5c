/*
 * Writes the banner and usage text through the shared output line and formats the running system's
 * version. The banner's first line is built in OUTLINE: fixed texts are appended, while the node
 * name and the version text are written straight in at OUTPTR, which is then moved on by the
 * length each returned. Each finished line is written out before the next one is started at column
 * 0.
 */
#include "control/banner.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "outfile/outfile.h"
#include "report/program_codes.h"

namespace corveld {

using namespace guardian;

namespace {

constexpr std::string_view kRunning = ", running NSK ";
// Columns given to the node name in the banner.
constexpr INT kMaxNodeName = 10;

constexpr std::array<std::string_view, 13> kUsage = {
    "Command syntax is:",
    "  CORVELD [/OUT <file>/] <f-template> [,LIB <l-template>]",
    "                                   .. [,SHOWMISSING]",
    "where",
    "  <f-template>   is a file name template.",
    "  <l-template>   is a library file name template.",
    "  SHOWMISSING    keyword; when present causes CORVELD to",
    "                 display files with missing library only.",
    "e.g.",
    "  CORVELD *",
    "  CORVELD $*.*.*,showmissing",
    "  CORVELD $system.sys*.*,LIB $zrn1.*.*",
    "  CORVELD $system.sys*.*,LIB \\*.$*.*.*",
};

// What the program reports on, with every code of the program-code table:
// "(codes 100, 700, 800)".
const std::string& banner_second_line() {
  // Built once, on the first call, from the program-code table.
  static const std::string line = [] {
    std::string text = "Reports the user library bound to each program file (codes ";
    for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
      if (row > 0) text += ", ";
      text += std::to_string(kProgramCodes[row].code);
    }
    return text + ")";
  }();
  return line;
}

// Shown as the series letter when the processor cannot be asked.
constexpr INT kUnknownVersionWord = static_cast<INT>(('?' + 10) << 8);

// Writable rest of OUTLINE from a column on; the column must not exceed OUTLINE's size.
std::span<char> outline_from(INT position) {
  return std::span(OUTLINE).subspan(static_cast<std::size_t>(position));
}

}  // namespace

INT ZRN_OSVERSION_(std::span<char> text) {
  const std::array<INT, 2> attributes = {kProcessorVersionWord, kProcessorVersionMinor};
  std::array<INT, 2> values = {kUnknownVersionWord, 0};
  INT returnedLength = 0;
  // On failure both values return to the fallback, giving a '?' series letter and minor number 0.
  if (PROCESSOR_GETINFOLIST_(attributes, values, &returnedLength) != 0) {
    values = {kUnknownVersionWord, 0};
  }
  if (text.empty()) return 0;
  const auto first = static_cast<std::uint16_t>(values[0]);
  // The high byte holds the series letter plus 10: a high byte of 'H' + 10 gives back 'H'.
  text[0] = static_cast<char>((first >> 8) - 10);
  INT length = 1;
  auto rest = [&] { return text.subspan(static_cast<std::size_t>(length)); };
  length = static_cast<INT>(length + DNUMOUT(rest(), first & 0xFF, 10, 2));
  // The dot is written only while room is left.
  if (static_cast<std::size_t>(length) < text.size()) {
    text[static_cast<std::size_t>(length)] = '.';
    ++length;
  }
  length = static_cast<INT>(length + DNUMOUT(rest(), values[1], 10, 2));
  return length;
}

void PRINTBANNER() {
  // CORVELD (403) - K5830M11 - (21Sep2010)   System
  outline_put(0, kProgramName);
  outline_append(" (");
  outline_append(kProgramVersion);
  outline_append(") - ");
  outline_append(kProductNumber);
  outline_append(" - (");
  outline_append(kReleaseDate);
  outline_append(")   System ");
  INT nodeLength = 0;  // an empty node name keeps the line well formed
  NODENUMBER_TO_NODENAME_(std::nullopt, outline_from(OUTPTR).first(kMaxNodeName), nodeLength);
  // Clamped so a negative or oversized returned length cannot move OUTPTR back or beyond the
  // columns given to the name.
  OUTPTR = static_cast<INT>(OUTPTR + std::clamp<INT>(nodeLength, 0, kMaxNodeName));
  outline_append(kRunning);
  OUTPTR = static_cast<INT>(OUTPTR + ZRN_OSVERSION_(outline_from(OUTPTR)));
  write_outline();
  outline_put(0, banner_second_line());
  write_outline();
}

[[gnu::used]] void K5830M11_CORVELD403_21SEP2010() {
  PRINTBANNER();
}

void PRINTHELP() {
  for (std::string_view line : kUsage) {
    outline_put(0, line);
    write_outline();
  }
}

}  // namespace corveld
