// The bounds-checked big-endian view that header fields are read through.
#include "objinfo/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace corveld::objinfo {
namespace {

// The literal is split because in "\x7fELF" the E would be read as another hex digit of one
// escape.
constexpr std::string_view kBytes{
    "\x7f"
    "ELF\x01\x02\x03\x04\xff\xfe",
    10};

TEST(BigEndianView, ReadsFieldsInsideAndNothingBeyond) {
  const BigEndianView view(kBytes);
  EXPECT_EQ(view.u16(0), 0x7f45u);
  EXPECT_EQ(view.u32(4), 0x01020304u);
  EXPECT_EQ(view.u16(8), 0xfffeu);
  // u64(2) takes bytes 2 to 9, most significant first: "LF" followed by 01 02 03 04 ff fe.
  EXPECT_EQ(view.u64(2), 0x4c4601020304fffeu);
  EXPECT_EQ(view.text(1, 3), "ELF");
  EXPECT_TRUE(starts_with_elf_magic(view));

  constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(view.u16(9), std::nullopt);
  EXPECT_EQ(view.u64(3), std::nullopt);
  // A read is refused whenever at plus width passes the ten bytes, even when that sum wraps
  // around. Yet text(10, 0) at the very end is the empty string.
  EXPECT_EQ(view.u32(kFar - 1), std::nullopt);  // at + width would wrap around
  EXPECT_EQ(view.text(8, kFar), std::nullopt);
  EXPECT_EQ(view.text(10, 0), "");
  EXPECT_FALSE(starts_with_elf_magic(BigEndianView(kBytes.substr(0, 3))));
}

}  // namespace
}  // namespace corveld::objinfo
