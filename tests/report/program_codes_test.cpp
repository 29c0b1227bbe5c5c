// The table of program codes: each code has one row, found by its code, and
// the host layer is handed the same codes in the same order.
#include "report/program_codes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corveld {
namespace {

TEST(ProgramCodes, EachRowIsFoundByItsCodeAndHandedToTheHost) {
  ASSERT_EQ(program_codes().size(), kProgramCodes.size());
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    EXPECT_EQ(program_code_row(kProgramCodes[row].code), std::optional<std::size_t>(row));
    EXPECT_EQ(program_codes()[row], kProgramCodes[row].code);
  }
  for (const int notAProgram : {0, 101, 180, 1700, -100}) {
    EXPECT_EQ(program_code_row(static_cast<INT>(notAProgram)), std::nullopt) << notAProgram;
  }
}

// The high byte of the version word is the series letter plus 10, taken
// unsigned: a byte above 0x7F comes after "R".
TEST(ProgramCodes, VersionWordTellsTheSeries) {
  struct Case {
    char series;
    Series expected;
  };
  for (const Case c : {Case{'D', Series::kTnsR}, Case{'G', Series::kTnsR}, Case{'H', Series::kTnsE},
                       Case{'J', Series::kTnsE}, Case{'\x7f', Series::kTnsE}}) {
    const auto versionWord = static_cast<INT>(static_cast<std::uint8_t>(c.series + 10) << 8 | 0x21);
    EXPECT_EQ(series_of_version(versionWord), c.expected) << c.series;
  }
}

// Every reader of "which codes does this system inspect" asks the table:
// the scan, the explanations' hints and the page.
TEST(ProgramCodes, EachSeriesInspectsItsCodes) {
  struct Case {
    Series series;
    std::vector<INT> inspected;
  };
  for (const Case& c : {Case{Series::kTnsR, {100, 700}}, Case{Series::kTnsE, {100, 800}}}) {
    const PerProgramCode<bool> byRow = codes_inspected_on(c.series);
    std::vector<INT> inspected;
    for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
      if (byRow[row]) inspected.push_back(kProgramCodes[row].code);
      EXPECT_EQ(is_program_code_on(kProgramCodes[row].code, c.series), byRow[row]);
    }
    EXPECT_EQ(inspected, c.inspected);
    for (const int notAProgram : {0, 101, 1700}) {
      EXPECT_FALSE(is_program_code_on(static_cast<INT>(notAProgram), c.series));
    }
  }
}

TEST(ProgramCodes, CodeListsForMessagesAndHelp) {
  EXPECT_EQ(program_code_list(CodeSelection::kEvery), "100, 700 or 800");
  EXPECT_EQ(program_code_list(CodeSelection::kElf, ", "), "700, 800");
  EXPECT_EQ(elf_program_code(ElfClass::k32), 700);
  EXPECT_EQ(elf_program_code(ElfClass::k64), 800);
}

}  // namespace
}  // namespace corveld
