// The file codes of program files: one row per code, in the order of the
// report's statistics. The row decides whether a system inspects the code's
// files, which inspector reads them and how the statistics name them; a row's
// counters sit at its index (ScanState::STATS, ScanTotals::stats). The host
// layer learns the codes from program_codes(), for its read-ahead and its
// progress count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/guardian.h"
#include "objinfo/objinfo.h"

namespace corveld {

// The systems that inspect a code; the others pass its files over. The
// series is told by the high byte of TOSVERSION, the series letter plus 10:
// "Q" for the G-series, "R" for the H-series.
enum class InspectingSeries {
  kEvery,
  kTnsR,  // below "R": TNS/R systems (G-series and before)
  kTnsE,  // "R" and after: TNS/E systems (H- and J-series)
};

// The class of ELF object a code's files are, when they are ELF objects.
enum class ElfClass { kNone, k32, k64 };

struct ProgramCode {
  INT code;
  INT (*inspector)(const ObjInfoParams& params);
  std::string_view statisticsLabel;  // the first line of the code's statistics block
  InspectingSeries series;
  // The inspector's invalid-name error may mean a self-extracting PAK file,
  // and the report says so under the error line.
  bool pakHint;
  ElfClass elfClass;  // what a file without a label must be to get the code
};

inline constexpr std::array<ProgramCode, 3> kProgramCodes{{
    {100, GETFILE100ATTRIBUTES, "Checked files with code 100:        ", InspectingSeries::kEvery,
     true, ElfClass::kNone},
    {700, GETFILE700ATTRIBUTES, "Checked files with code 700:        ", InspectingSeries::kTnsR,
     false, ElfClass::k32},
    {800, GETFILE800ATTRIBUTES, "Checked files with code 800:        ", InspectingSeries::kTnsE,
     false, ElfClass::k64},
}};

// Per code, in the rows' order.
template <typename T>
using PerProgramCode = std::array<T, kProgramCodes.size()>;

inline constexpr PerProgramCode<INT> kProgramCodeNumbers = [] {
  PerProgramCode<INT> codes{};
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) codes[row] = kProgramCodes[row].code;
  return codes;
}();

// Every program code, whichever system inspects it: what the host layer
// reads ahead and counts as program files.
constexpr std::span<const INT> program_codes() {
  return kProgramCodeNumbers;
}

// The code of the programs that are ELF objects of a class; 0 when none is.
constexpr INT elf_program_code(ElfClass elfClass) {
  for (const ProgramCode& row : kProgramCodes) {
    if (row.elfClass == elfClass) return row.code;
  }
  return 0;
}

// The row of a file code; none for a code that is not a program's.
constexpr std::optional<std::size_t> program_code_row(INT code) {
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    if (kProgramCodes[row].code == code) return row;
  }
  return std::nullopt;
}

// The processor series of a system, told by the high byte of its TOSVERSION
// (taken unsigned): below "R" a TNS/R system, from "R" on a TNS/E one.
enum class Series { kTnsR, kTnsE };

constexpr Series series_of_version(INT tosVersion) {
  const auto highByte = static_cast<std::uint8_t>(static_cast<std::uint16_t>(tosVersion) >> 8);
  return highByte < 'R' ? Series::kTnsR : Series::kTnsE;
}

// Whether a system of a series inspects the files of a row's code.
constexpr bool inspected_on(InspectingSeries inspecting, Series series) {
  switch (inspecting) {
    case InspectingSeries::kEvery:
      return true;
    case InspectingSeries::kTnsR:
      return series == Series::kTnsR;
    case InspectingSeries::kTnsE:
      return series == Series::kTnsE;
  }
  return false;
}

// The codes a system of a series inspects, by their rows.
constexpr PerProgramCode<bool> codes_inspected_on(Series series) {
  PerProgramCode<bool> inspected{};
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    inspected[row] = inspected_on(kProgramCodes[row].series, series);
  }
  return inspected;
}

// Whether code is a program code that a system of a series inspects: the
// code its programs and libraries carry.
constexpr bool is_program_code_on(INT code, Series series) {
  const std::optional<std::size_t> row = program_code_row(code);
  return row && inspected_on(kProgramCodes[*row].series, series);
}

// The program codes as words run together for messages and help: every
// code ("100, 700 or 800"), or those of ELF objects ("700, 800" with ", ").
enum class CodeSelection { kEvery, kElf };
inline std::string program_code_list(CodeSelection selection, std::string_view lastJoin = " or ") {
  std::vector<INT> codes;
  for (const ProgramCode& row : kProgramCodes) {
    if (selection == CodeSelection::kEvery || row.elfClass != ElfClass::kNone) {
      codes.push_back(row.code);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) text += i + 1 == codes.size() ? lastJoin : std::string_view(", ");
    text += std::to_string(codes[i]);
  }
  return text;
}

}  // namespace corveld
