// The table of program codes: each code has one row, found by its code, and
// the host layer is handed the same codes in the same order.
#include "report/program_codes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>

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
TEST(ProgramCodes, VersionWordChoosesTheNativeCode) {
  struct Case {
    char series;
    bool tnsR;
  };
  for (const Case c : {Case{'D', true}, Case{'G', true}, Case{'H', false}, Case{'J', false},
                       Case{'\x7f', false}}) {
    const auto highByte = static_cast<std::uint8_t>(c.series + 10);
    EXPECT_TRUE(inspected_on(InspectingSeries::kEvery, highByte)) << c.series;
    EXPECT_EQ(inspected_on(InspectingSeries::kTnsR, highByte), c.tnsR) << c.series;
    EXPECT_EQ(inspected_on(InspectingSeries::kTnsE, highByte), !c.tnsR) << c.series;
  }
}

}  // namespace
}  // namespace corveld
